// The "notification" component over org.freedesktop.Notifications on the session bus. Every bus call runs
// on the async runtime (a missing or silent service must not hold up the main thread) and is bounded by
// dbus_timeout_ms; the page's call is answered from there. Commands not listed below (channels, pending and
// active lists, action types, listeners, batches, cancel) answer "Command {} not found".
#include <optional>
#include <string>

#include "gtk/dbus_connection.hpp"
#include "quelt/command_args.hpp"
#include "quelt/components.hpp"

namespace quelt {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

struct Notice {
    std::string app_name;
    std::string title;
    std::string body;
    std::string icon;                   // an icon name or file; empty: the default window icon, if any
    std::optional<RgbaImage> fallback;  // the default window icon
};

// Runs `call` on a fresh connection to the session bus, closed again afterwards.
template <class F>
auto on_session_bus(F&& call) -> decltype(call(static_cast<GDBusConnection*>(nullptr))) {
    auto address = detail::session_bus_address();
    if (!address) return std::unexpected(address.error());
    auto connection = detail::connect_bounded(*address);
    if (!connection) return std::unexpected(connection.error());
    auto result = call(*connection);
    detail::close_connection(*connection);
    return result;
}

[[nodiscard]] Result<void> server_answers() {
    return on_session_bus([](GDBusConnection* connection) -> Result<void> {
        g_autoptr(GError) error = nullptr;
        g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
            connection, kService, kPath, kService, "GetServerInformation", nullptr, G_VARIANT_TYPE("(ssss)"),
            G_DBUS_CALL_FLAGS_NO_AUTO_START, detail::dbus_timeout_ms, nullptr, &error);
        if (reply == nullptr) return detail::glib_fail(error);
        return {};
    });
}

GVariant* image_hint(const RgbaImage& image) {
    gsize size = gsize(image.width) * image.height * 4;
    GVariant* pixels = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, image.pixels, size, 1);
    return g_variant_new("(iiibii@ay)", gint(image.width), gint(image.height), gint(image.width * 4), TRUE, 8,
                         4, pixels);
}

[[nodiscard]] Result<void> send_notice(const Notice& notice) {
    return on_session_bus([&](GDBusConnection* connection) -> Result<void> {
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        if (notice.icon.empty() && notice.fallback && notice.fallback->pixels != nullptr &&
            notice.fallback->width > 0 && notice.fallback->height > 0)
            g_variant_builder_add(&hints, "{sv}", "image-data", image_hint(*notice.fallback));
        g_autoptr(GError) error = nullptr;
        g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
            connection, kService, kPath, kService, "Notify",
            g_variant_new("(susssasa{sv}i)", notice.app_name.c_str(), 0u, notice.icon.c_str(),
                          notice.title.c_str(), notice.body.c_str(), nullptr, &hints, -1),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, detail::dbus_timeout_ms, nullptr, &error);
        if (reply == nullptr) return detail::glib_fail(error);
        return {};
    });
}

// A text that D-Bus can carry: valid UTF-8 without NUL.
[[nodiscard]] Result<std::string> utf8_text(std::optional<std::string> text, std::string_view command,
                                            std::string_view key) {
    if (!text) return std::string();
    if (!g_utf8_validate(text->c_str(), gssize(text->size()), nullptr))
        return args::invalid(command, key, "valid UTF-8 text without NUL", "other bytes");
    return std::move(*text);
}

// notify and show take {title, body, icon}, directly or inside "options".
[[nodiscard]] Result<Notice> notice_from(const CommandCall& call) {
    const nlohmann::json& given = call.args;
    const nlohmann::json& args =
        given.contains("options") && given["options"].is_object() ? given["options"] : given;
    if (given.contains("options") && !given["options"].is_object() && !given["options"].is_null())
        return args::invalid(call.name, "options", "an object", args::kind_of(&given["options"]));
    auto text_arg = [&](std::string_view key) -> Result<std::string> {
        auto text = args::optional_string(args, call.name, key);
        if (!text) return std::unexpected(text.error());
        return utf8_text(std::move(*text), call.name, key);
    };
    auto app_name = utf8_text(call.app.product_name(), call.name, "app name");
    auto title = text_arg("title");
    auto body = text_arg("body");
    auto icon = text_arg("icon");
    for (const auto* text : {&app_name, &title, &body, &icon})
        if (!*text) return std::unexpected(text->error());
    if (title->empty() && body->empty()) {
        const auto* given = args::find(args, "title");
        return args::invalid(call.name, "title", "a non-empty string (or a body)",
                             given && given->is_string() ? "an empty string" : args::kind_of(given));
    }
    return Notice{std::move(*app_name), std::move(*title), std::move(*body), std::move(*icon),
                  call.app.default_window_icon()};
}

const char* permission_state() { return server_answers() ? "granted" : "denied"; }

Handled answer(const CommandCall& call, Responder responder) {
    const std::string& name = call.name;
    if (name == "notify" || name == "show") {
        auto notice = notice_from(call);
        if (!notice) return std::unexpected(notice.error());
        call.app.spawn([notice = std::move(*notice), responder] {
            auto sent = send_notice(notice);
            if (sent)
                responder.resolve();
            else
                responder.reject(sent.error().message);
        });
        return true;
    }
    if (name == "is_permission_granted") {
        call.app.spawn([responder] { responder.resolve(server_answers().has_value()); });
        return true;
    }
    if (name == "request_permission" || name == "permission_state") {
        call.app.spawn([responder] { responder.resolve(permission_state()); });
        return true;
    }
    if (name == "check_permissions") {
        call.app.spawn([responder] {
            responder.resolve(nlohmann::ordered_json{{"display", permission_state()}});
        });
        return true;
    }
    return false;
}

}  // namespace

Component notification_component() {
    Component c;
    c.name = "notification";
    c.commands = answer;
    return c;
}

}  // namespace quelt
