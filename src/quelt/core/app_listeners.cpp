/*
 * Keeps the pages' application-event listener registrations in an id-keyed map under one mutex,
 * and answers the register_listener and remove_listener page commands against it. Ids come from a
 * counter that starts at 1.
 */
#include "core/app_listeners.hpp"

#include "quelt/command_args.hpp"

namespace quelt {

std::uint64_t AppListenerRegistry::add(std::string event, std::string webview_label) {
    std::lock_guard lock(mutex_);
    std::uint64_t id = next_id_++;
    listeners_.emplace(id, std::pair{std::move(event), std::move(webview_label)});
    return id;
}

bool AppListenerRegistry::remove(std::string_view event, std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto it = listeners_.find(id);
    // The event must match as well, so an id registered under another event is left in place.
    if (it == listeners_.end() || it->second.first != event) return false;
    listeners_.erase(it);
    return true;
}

std::size_t AppListenerRegistry::count(std::string_view event) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& [id, listener] : listeners_)
        if (listener.first == event) ++n;
    return n;
}

namespace {

[[nodiscard]] Result<std::string> event_argument(const CommandCall& call) {
    auto event = args::required_string(call.args, call.name, "event");
    // required_string refuses a missing or non-string event. This adds the refusal of an empty
    // one.
    if (event && event->empty())
        return args::invalid(call.name, "event", "a non-empty string", "an empty string");
    return event;
}

}  // namespace

Handled answer_app_listener_command(AppListenerRegistry& registry, const CommandCall& call,
                                    Responder responder) {
    if (call.name == "register_listener") {
        auto event = event_argument(call);
        if (!event) return std::unexpected(event.error());
        if (args::absent(call.args, "handler"))
            return args::invalid(call.name, "handler", "the page's handler",
                                 args::kind_of(args::find(call.args, "handler")));
        // The handler is only checked for presence and is not stored. Only the event and the
        // calling web view's label are kept.
        responder.resolve(registry.add(std::move(*event), call.site.webview_label));
        return true;
    }
    if (call.name == "remove_listener") {
        auto event = event_argument(call);
        if (!event) return std::unexpected(event.error());
        // channelId wins. id is read only when it is present and channelId is absent, and with
        // neither present, required_id reports channelId as missing.
        const char* key = call.args.contains("id") && !call.args.contains("channelId") ? "id" : "channelId";
        auto id = args::required_id(call.args, call.name, key);
        if (!id) return std::unexpected(id.error());
        // The result is ignored, so an unknown or already-removed id still answers success.
        registry.remove(*event, *id);
        responder.resolve();
        return true;
    }
    return false;
}

}  // namespace quelt
