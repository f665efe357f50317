// The "window" component: the page commands on windows. A command acts on the calling window unless a
// non-empty "label" argument names another. Every one goes through Window's own operations. Main thread.
#include <functional>
#include <map>
#include <stdexcept>

#include "components/builtin_components.hpp"
#include "components/window_call.hpp"

namespace quelt::detail {

namespace {

using Args = nlohmann::json;

// A position or size argument: {x, y} / {width, height}, optionally wrapped as {Logical: ...},
// {Physical: ...} or {type, data}. Physical values are turned into logical ones by the window's scale.
std::pair<double, double> point_arg(const Args& args, const char* a, const char* b, const Window& window) {
    // The argument always sits under "value". Without it the command is refused before the window
    // is asked anything.
    if (!args.contains("value")) throw std::invalid_argument("missing value");
    Args value = args["value"];
    bool physical = false;
    // Three wrappings are tried in this order: {type, data}, then {Physical: ...}, then {Logical:
    // ...}. A bare object holding the two coordinates passes through unchanged.
    if (value.is_object() && value.contains("type") && value.contains("data")) {
        // Any type other than "Physical" counts as logical, so a "Logical" or unknown type keeps
        // the numbers as given.
        physical = value["type"] == "Physical";
        value = value["data"];
    } else if (value.is_object() && value.contains("Physical")) {
        physical = true;
        value = value["Physical"];
    } else if (value.is_object() && value.contains("Logical")) {
        value = value["Logical"];
    }
    // After unwrapping, both named fields must be JSON numbers. A string such as "10" is refused,
    // not converted.
    if (!value.is_object() || !value.contains(a) || !value.contains(b) || !value[a].is_number() ||
        !value[b].is_number())
        throw std::invalid_argument(std::string("value needs numbers ") + a + " and " + b);
    double x = value[a].get<double>(), y = value[b].get<double>();
    if (!physical) return {x, y};
    // Physical values are divided by the window's current scale: x=300, y=150 at scale 1.5 become
    // 200, 100. A failing scale_factor throws through unwrap.
    double scale = unwrap(window.scale_factor()).get<double>();
    // At a zero or negative scale the division is skipped, and the physical numbers are used as
    // they are.
    if (scale > 0) return {x / scale, y / scale};
    return {x, y};
}

nlohmann::json monitor_from_point(const CommandCall& c) {
    // The point comes from top-level x and y arguments, not from a wrapped "value" as in
    // point_arg.
    if (!c.args.contains("x") || !c.args.contains("y") || !c.args["x"].is_number() ||
        !c.args["y"].is_number())
        throw std::invalid_argument("x and y are needed");
    double x = c.args["x"].get<double>(), y = c.args["y"].get<double>();
    auto monitors = c.app.available_monitors();
    if (!monitors) throw std::runtime_error(monitors.error().message);
    // Monitors are tried in the order the app lists them, and the first that contains the point
    // wins. Right and bottom edges are exclusive: for a 1920-wide monitor at x=0, x=1920 already
    // falls outside it.
    for (const auto& m : *monitors)
        if (x >= m.position.x && y >= m.position.y && x < m.position.x + double(m.size.width) &&
            y < m.position.y + double(m.size.height))
            return monitor_json(m);
    // A point on no monitor answers null, not an error.
    return nlohmann::json();
}

using WindowCommand = std::function<nlohmann::json(const CommandCall&, const Window&)>;

// A command that is one of the window's own operations with no argument.
template <class T>
WindowCommand op(Result<T> (Window::*member)() const) {
    // The member pointer is captured and called on whichever window the call targets. unwrap turns
    // its Result into the page's answer and throws on failure.
    return [member](const CommandCall&, const Window& w) { return unwrap((w.*member)()); };
}

// A command that moves or resizes the window by a position or size argument.
template <class Point>
WindowCommand set_point(Result<void> (Window::*member)(Point) const, const char* a, const char* b) {
    return [member, a, b](const CommandCall& c, const Window& w) {
        // The coordinates are scaled against the same window that is moved or resized, then built
        // into Point in the order the two names are given.
        auto [x, y] = point_arg(c.args, a, b, w);
        return unwrap((w.*member)(Point{x, y}));
    };
}

const std::map<std::string, WindowCommand, std::less<>>& window_commands() {
    // Built once, on first use. The transparent std::less<> lets find look up a string-like key
    // without building a std::string.
    static const std::map<std::string, WindowCommand, std::less<>> commands = {
        {"get_all_windows",
         [](const CommandCall& c, const Window&) {
             // Lists every window's label in creation order. The window the call targets plays no
             // part.
             auto out = nlohmann::json::array();
             for (const auto& w : c.app.windows()) out.push_back(w.label());
             return out;
         }},
        {"inner_position", op(&Window::inner_position)},
        {"outer_position", op(&Window::outer_position)},
        {"inner_size", op(&Window::inner_size)},
        {"outer_size", op(&Window::outer_size)},
        {"scale_factor", op(&Window::scale_factor)},
        {"current_monitor", op(&Window::current_monitor)},
        {"primary_monitor",
         [](const CommandCall& c, const Window&) { return unwrap(c.app.primary_monitor()); }},
        {"available_monitors",
         [](const CommandCall& c, const Window&) { return unwrap(c.app.available_monitors()); }},
        {"cursor_position",
         [](const CommandCall& c, const Window&) { return unwrap(c.app.cursor_position()); }},
        {"monitor_from_point", [](const CommandCall& c, const Window&) { return monitor_from_point(c); }},
        {"title", op(&Window::title)},
        {"is_visible", op(&Window::is_visible)},
        {"is_minimized", op(&Window::is_minimized)},
        {"is_maximized", op(&Window::is_maximized)},
        {"is_focused", op(&Window::is_focused)},
        {"is_decorated", op(&Window::is_decorated)},
        {"is_resizable", op(&Window::is_resizable)},
        {"is_always_on_top", op(&Window::is_always_on_top)},
        {"is_fullscreen", op(&Window::is_fullscreen)},
        {"is_maximizable", op(&Window::is_maximizable)},
        {"is_minimizable", op(&Window::is_minimizable)},
        {"is_closable", op(&Window::is_closable)},
        {"is_enabled", op(&Window::is_enabled)},
        {"theme", op(&Window::theme)},
        {"internal_toggle_maximize", op(&Window::toggle_maximize)},
        {"show", op(&Window::show)},
        {"hide", op(&Window::hide)},
        {"set_position", set_point(&Window::set_position, "x", "y")},
        {"set_size", set_point(&Window::set_size, "width", "height")},
        {"start_dragging", op(&Window::start_dragging)},
    };
    return commands;
}

}  // namespace

bool answer_window_command(const CommandCall& call, Responder& responder) {
    const auto& commands = window_commands();
    auto it = commands.find(call.name);
    // Names not in the table answer false, so the call can be offered to other command tables.
    if (it == commands.end()) return false;
    // The target is looked up only once the name is known to be a window command. Nothing here
    // catches, so a throwing command leaves this function without resolving the responder.
    Window window = target_window(call);
    responder.resolve(it->second(call, window));
    return true;
}

}  // namespace quelt::detail
