// The framework's own page-command components: "window", "webview", "app", "path", and "menu", "tray",
// "image" and "resources", which answer no command yet. Window commands act on the calling window unless a
// non-empty "label" argument names another. They run on the main thread.
#include <functional>
#include <map>

#include "components/builtin_components.hpp"
#include "core/app_listeners.hpp"
#include "gtk/native_app.hpp"

namespace quelt::detail {

namespace {

using Args = nlohmann::json;

nlohmann::json position_json(PhysicalPosition p) { return {{"x", p.x}, {"y", p.y}}; }
nlohmann::json size_json(PhysicalSize s) { return {{"width", s.width}, {"height", s.height}}; }

nlohmann::json monitor_json(const Monitor& m) {
    return {{"name", m.name},
            {"position", position_json(m.position)},
            {"size", size_json(m.size)},
            {"workArea",
             {{"position", position_json(m.work_area_position)}, {"size", size_json(m.work_area_size)}}},
            {"scaleFactor", m.scale_factor}};
}

template <class T>
nlohmann::json unwrap(const Result<T>& r) {
    if (!r) throw std::runtime_error(r.error().message);
    if constexpr (std::is_same_v<T, PhysicalPosition>)
        return position_json(*r);
    else if constexpr (std::is_same_v<T, PhysicalSize>)
        return size_json(*r);
    else if constexpr (std::is_same_v<T, std::optional<Monitor>>)
        return *r ? monitor_json(**r) : nlohmann::json();
    else if constexpr (std::is_same_v<T, std::vector<Monitor>>) {
        auto out = nlohmann::json::array();
        for (const auto& m : *r) out.push_back(monitor_json(m));
        return out;
    } else
        return *r;
}

void check(const Result<void>& r) {
    if (!r) throw std::runtime_error(r.error().message);
}

// A position or size argument: {x, y} / {width, height}, optionally wrapped as {Logical: ...},
// {Physical: ...} or {type, data}. Physical values are turned into logical ones by the window's scale.
std::pair<double, double> point_arg(const Args& args, const char* a, const char* b, double scale) {
    if (!args.contains("value")) throw std::invalid_argument("missing value");
    Args value = args["value"];
    bool physical = false;
    if (value.is_object() && value.contains("type") && value.contains("data")) {
        physical = value["type"] == "Physical";
        value = value["data"];
    } else if (value.is_object() && value.contains("Physical")) {
        physical = true;
        value = value["Physical"];
    } else if (value.is_object() && value.contains("Logical")) {
        value = value["Logical"];
    }
    if (!value.is_object() || !value.contains(a) || !value.contains(b) || !value[a].is_number() ||
        !value[b].is_number())
        throw std::invalid_argument(std::string("value needs numbers ") + a + " and " + b);
    double x = value[a].get<double>(), y = value[b].get<double>();
    if (physical && scale > 0) return {x / scale, y / scale};
    return {x, y};
}

Window target_window(const CommandCall& call) {
    std::string label = call.site.window_label;
    if (call.args.contains("label") && call.args["label"].is_string() &&
        !call.args["label"].get<std::string>().empty())
        label = call.args["label"].get<std::string>();
    auto window = call.app.window(label);
    if (!window) throw std::runtime_error("window not found");
    return *window;
}

NativeWindow& native_of(const CommandCall& call, const Window& window) {
    auto* native = find_native_window(*call.app.core(), window.label());
    if (!native) throw std::runtime_error("window not found");
    return *native;
}

using WindowCommand = std::function<nlohmann::json(const CommandCall&, const Window&)>;

const std::map<std::string, WindowCommand, std::less<>>& window_commands() {
    static const std::map<std::string, WindowCommand, std::less<>> commands = {
        {"get_all_windows",
         [](const CommandCall& c, const Window&) {
             auto out = nlohmann::json::array();
             for (const auto& w : c.app.windows()) out.push_back(w.label());
             return out;
         }},
        {"inner_position", [](const CommandCall&, const Window& w) { return unwrap(w.inner_position()); }},
        {"outer_position", [](const CommandCall&, const Window& w) { return unwrap(w.outer_position()); }},
        {"inner_size", [](const CommandCall&, const Window& w) { return unwrap(w.inner_size()); }},
        {"outer_size", [](const CommandCall&, const Window& w) { return unwrap(w.outer_size()); }},
        {"scale_factor", [](const CommandCall&, const Window& w) { return unwrap(w.scale_factor()); }},
        {"current_monitor", [](const CommandCall&, const Window& w) { return unwrap(w.current_monitor()); }},
        {"primary_monitor",
         [](const CommandCall& c, const Window&) { return unwrap(c.app.primary_monitor()); }},
        {"available_monitors",
         [](const CommandCall& c, const Window&) { return unwrap(c.app.available_monitors()); }},
        {"cursor_position",
         [](const CommandCall& c, const Window&) { return unwrap(c.app.cursor_position()); }},
        {"monitor_from_point",
         [](const CommandCall& c, const Window&) {
             if (!c.args.contains("x") || !c.args.contains("y") || !c.args["x"].is_number() ||
                 !c.args["y"].is_number())
                 throw std::invalid_argument("x and y are needed");
             double x = c.args["x"].get<double>(), y = c.args["y"].get<double>();
             auto monitors = c.app.available_monitors();
             if (!monitors) throw std::runtime_error(monitors.error().message);
             for (const auto& m : *monitors)
                 if (x >= m.position.x && y >= m.position.y && x < m.position.x + double(m.size.width) &&
                     y < m.position.y + double(m.size.height))
                     return monitor_json(m);
             return nlohmann::json();
         }},
        {"title", [](const CommandCall&, const Window& w) { return unwrap(w.title()); }},
        {"is_visible", [](const CommandCall&, const Window& w) { return unwrap(w.is_visible()); }},
        {"is_minimized", [](const CommandCall&, const Window& w) { return unwrap(w.is_minimized()); }},
        {"is_maximized", [](const CommandCall&, const Window& w) { return unwrap(w.is_maximized()); }},
        {"is_focused", [](const CommandCall&, const Window& w) { return unwrap(w.is_focused()); }},
        {"is_decorated", [](const CommandCall&, const Window& w) { return unwrap(w.is_decorated()); }},
        {"is_resizable", [](const CommandCall&, const Window& w) { return unwrap(w.is_resizable()); }},
        {"is_always_on_top",
         [](const CommandCall&, const Window& w) { return unwrap(w.is_always_on_top()); }},
        {"is_fullscreen",
         [](const CommandCall& c, const Window& w) {
             return nlohmann::json(has_state(native_of(c, w), GDK_WINDOW_STATE_FULLSCREEN));
         }},
        {"is_maximizable",
         [](const CommandCall& c, const Window& w) {
             return nlohmann::json(native_of(c, w).config.maximizable);
         }},
        {"is_minimizable",
         [](const CommandCall& c, const Window& w) {
             return nlohmann::json(native_of(c, w).config.minimizable);
         }},
        {"is_closable",
         [](const CommandCall& c, const Window& w) {
             return nlohmann::json(gtk_window_get_deletable(native_of(c, w).window) != FALSE);
         }},
        {"is_enabled",
         [](const CommandCall& c, const Window& w) {
             return nlohmann::json(gtk_widget_get_sensitive(GTK_WIDGET(native_of(c, w).window)) != FALSE);
         }},
        {"theme",
         [](const CommandCall&, const Window&) {
             gboolean dark = FALSE;
             if (GtkSettings* settings = gtk_settings_get_default())
                 g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
             return nlohmann::json(dark ? "dark" : "light");
         }},
        {"internal_toggle_maximize",
         [](const CommandCall& c, const Window& w) {
             auto& native = native_of(c, w);
             if (!native.config.resizable || !native.config.maximizable) return nlohmann::json();
             if (has_state(native, GDK_WINDOW_STATE_MAXIMIZED))
                 gtk_window_unmaximize(native.window);
             else
                 gtk_window_maximize(native.window);
             return nlohmann::json();
         }},
        {"show",
         [](const CommandCall&, const Window& w) {
             check(w.show());
             return nlohmann::json();
         }},
        {"hide",
         [](const CommandCall&, const Window& w) {
             check(w.hide());
             return nlohmann::json();
         }},
        {"set_position",
         [](const CommandCall& c, const Window& w) {
             auto [x, y] = point_arg(c.args, "x", "y", unwrap(w.scale_factor()).get<double>());
             check(w.set_position({x, y}));
             return nlohmann::json();
         }},
        {"set_size",
         [](const CommandCall& c, const Window& w) {
             auto [width, height] =
                 point_arg(c.args, "width", "height", unwrap(w.scale_factor()).get<double>());
             check(w.set_size({width, height}));
             return nlohmann::json();
         }},
        {"start_dragging",
         [](const CommandCall& c, const Window& w) {
             auto& native = native_of(c, w);
             GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(native.window));
             GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
             int x = 0, y = 0;
             gdk_device_get_position(pointer, nullptr, &x, &y);
             gtk_window_begin_move_drag(native.window, 1, x, y, gtk_get_current_event_time());
             return nlohmann::json();
         }},
    };
    return commands;
}

bool answer_window(const CommandCall& call, Responder& responder) {
    const auto& commands = window_commands();
    auto it = commands.find(call.name);
    if (it == commands.end()) return false;
    Window window = target_window(call);
    responder.resolve(it->second(call, window));
    return true;
}

bool answer_webview(const CommandCall& call, Responder& responder) {
    if (call.name == "get_all_webviews") {
        auto out = nlohmann::json::array();
        for (const auto& w : call.app.windows())
            out.push_back({{"label", w.label()}, {"windowLabel", w.label()}});
        responder.resolve(out);
        return true;
    }
    if (call.name == "webview_position") {
        target_window(call);
        responder.resolve(position_json({0, 0}));  // the web view fills its window
        return true;
    }
    if (call.name == "webview_size") {
        responder.resolve(unwrap(target_window(call).inner_size()));
        return true;
    }
    if (call.name == "internal_toggle_devtools") {
        Window window = target_window(call);
        auto& native = native_of(call, window);
        WebKitSettings* settings = webkit_web_view_get_settings(native.webview);
        if (webkit_settings_get_enable_developer_extras(settings)) {
            WebKitWebInspector* inspector = webkit_web_view_get_inspector(native.webview);
            if (webkit_web_inspector_is_attached(inspector) || webkit_web_inspector_get_web_view(inspector))
                webkit_web_inspector_close(inspector);
            else
                webkit_web_inspector_show(inspector);
        }
        responder.resolve();
        return true;
    }
    return false;
}

bool answer_app(const CommandCall& call, Responder& responder) {
    if (call.name == "version")
        responder.resolve(call.app.version());
    else if (call.name == "name")
        responder.resolve(call.app.product_name());
    else if (call.name == "identifier")
        responder.resolve(call.app.identifier());
    else if (call.name == "quelt_version")
        responder.resolve(kFrameworkVersion);
    else if (call.name == "supports_multiple_windows")
        responder.resolve(true);
    else if (call.name == "bundle_type")
        responder.resolve(nullptr);
    else if (auto listeners = call.app.try_state<AppListenerRegistry>())
        return answer_app_listener_command(*listeners, call, responder);
    else
        return false;
    return true;
}

Component app_component() {
    return Component{.name = "app",
                     .setup = [](AppHandle& app) -> Result<void> {
                         app.manage(std::make_shared<AppListenerRegistry>());
                         return {};
                     },
                     .commands = answer_app};
}

}  // namespace

std::vector<Component> core_components() {
    std::vector<Component> components{Component{.name = "window", .commands = answer_window},
                                      Component{.name = "webview", .commands = answer_webview},
                                      app_component(), path_component()};
    // Registered but answering no command, so that their granted commands fail with "Command {} not found"
    // rather than "plugin {} not found".
    for (const char* name : {"menu", "tray", "image", "resources"})
        components.push_back(Component{.name = name});
    return components;
}

}  // namespace quelt::detail
