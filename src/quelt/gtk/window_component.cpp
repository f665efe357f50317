// The "window" component: the page commands on windows. A command acts on the calling window unless a
// non-empty "label" argument names another. Every one goes through Window's own operations. Main thread.
#include <functional>
#include <map>

#include "components/builtin_components.hpp"
#include "components/window_call.hpp"
#include "quelt/command_args.hpp"

namespace quelt::detail {

namespace {

// A position or size argument "value": {x, y} / {width, height}, optionally wrapped as {Logical: ...},
// {Physical: ...} or {type, data}. Physical values are turned into logical ones by the window's scale.
[[nodiscard]] Result<std::pair<double, double>> point_arg(const CommandCall& call, const char* a,
                                                          const char* b, const Window& window) {
    // Every error from this function reports this text as what was expected, so for "x" and "y" it
    // reads "{x, y} of numbers, bare or as {Logical: ...}, {Physical: ...} or {type, data}".
    const std::string expected = std::string("{") + a + ", " + b +
                                 "} of numbers, bare or as {Logical: ...}, {Physical: ...} or {type, data}";
    const auto* given = args::find(call.args, "value");
    if (given == nullptr) return args::invalid(call.name, "value", expected, "nothing");
    // A copy, so that unwrapping can replace it with the inner object without touching call.args.
    nlohmann::json value = *given;
    bool physical = false;
    // In the {type, data} form the value is physical only when type is exactly "Physical"; any
    // other type keeps it logical.
    if (value.is_object() && value.contains("type") && value.contains("data")) {
        physical = value["type"] == "Physical";
        value = value["data"];
    } else if (value.is_object() && value.contains("Physical")) {
        physical = true;
        value = value["Physical"];
    } else if (value.is_object() && value.contains("Logical")) {
        value = value["Logical"];
    }
    // After unwrapping the value must be an object; a bare array such as [1, 2] is rejected, and
    // the error names its kind.
    if (!value.is_object()) return args::invalid(call.name, "value", expected, args::kind_of(&value));
    auto x = args::required_number(value, call.name, a), y = args::required_number(value, call.name, b);
    // Both numbers are looked up before either is checked, so the message names the missing one,
    // or a when both are missing.
    if (!x || !y)
        return args::invalid(call.name, "value", expected,
                             std::string("an object without the number ") + (x ? b : a));
    if (!physical) return std::pair(*x, *y);
    auto scale = window.scale_factor();
    if (!scale) return std::unexpected(scale.error());
    // A physical {x: 200, y: 100} at scale 2 becomes (100, 50); a scale of zero or less leaves the
    // numbers undivided.
    if (*scale > 0) return std::pair(*x / *scale, *y / *scale);
    return std::pair(*x, *y);
}

[[nodiscard]] Result<nlohmann::json> monitor_from_point(const CommandCall& c) {
    // Unlike the position commands, this reads top-level "x" and "y" arguments, not a "value"
    // object.
    auto x = args::required_number(c.args, c.name, "x");
    if (!x) return std::unexpected(x.error());
    auto y = args::required_number(c.args, c.name, "y");
    if (!y) return std::unexpected(y.error());
    auto monitors = c.app.available_monitors();
    if (!monitors) return std::unexpected(monitors.error());
    // The test is half-open: left and top edges count, right and bottom do not. With one monitor
    // at (0, 0) and one at (1920, 0), each 1920 wide, x = 1920 falls in the second. The first
    // match in list order wins.
    for (const auto& m : *monitors)
        if (*x >= m.position.x && *y >= m.position.y && *x < m.position.x + double(m.size.width) &&
            *y < m.position.y + double(m.size.height))
            return monitor_json(m);
    // A point on no monitor answers JSON null, not an error.
    return nlohmann::json();
}

using WindowCommand = std::function<Result<nlohmann::json>(const CommandCall&, const Window&)>;

// A command that is one of the window's own operations with no argument.
template <class T>
WindowCommand op(Result<T> (Window::*member)() const) {
    // answer_of turns the member's Result into either the JSON answer or its error.
    return [member](const CommandCall&, const Window& w) { return answer_of((w.*member)()); };
}

// A command that moves or resizes the window by a position or size argument.
template <class Point>
WindowCommand set_point(Result<void> (Window::*member)(Point) const, const char* a, const char* b) {
    // a and b are kept as pointers, so they must be string literals or otherwise outlive the
    // table.
    return [member, a, b](const CommandCall& c, const Window& w) -> Result<nlohmann::json> {
        auto point = point_arg(c, a, b, w);
        if (!point) return std::unexpected(point.error());
        // The pair is brace-initialised into the member's own argument type, so that type must
        // take two doubles.
        return answer_of((w.*member)(Point{point->first, point->second}));
    };
}

const std::map<std::string, WindowCommand, std::less<>>& window_commands() {
    // Built once, on first use. The transparent std::less<> lets find look up a name without first
    // converting it to std::string.
    static const std::map<std::string, WindowCommand, std::less<>> commands = {
        {"get_all_windows",
         [](const CommandCall& c, const Window&) -> Result<nlohmann::json> {
             auto out = nlohmann::json::array();
             // This ignores its window argument, yet answer_window_command resolves the target
             // window first, so a bad "label" still fails it.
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
         [](const CommandCall& c, const Window&) { return answer_of(c.app.primary_monitor()); }},
        {"available_monitors",
         [](const CommandCall& c, const Window&) { return answer_of(c.app.available_monitors()); }},
        {"cursor_position",
         [](const CommandCall& c, const Window&) { return answer_of(c.app.cursor_position()); }},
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

// Returning false for an unknown name leaves the call to other components. Failures go back as
// errors and are never resolved.
Handled answer_window_command(const CommandCall& call, Responder responder) {
    const auto& commands = window_commands();
    auto it = commands.find(call.name);
    if (it == commands.end()) return false;
    // The target is resolved before any command runs, so app-wide commands such as primary_monitor
    // also need a valid target window.
    auto window = target_window(call);
    if (!window) return std::unexpected(window.error());
    auto answer = it->second(call, *window);
    if (!answer) return std::unexpected(answer.error());
    responder.resolve(*answer);
    return true;
}

}  // namespace quelt::detail
