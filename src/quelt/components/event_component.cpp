#include "core/app_core.hpp"

namespace quelt::detail {

namespace {

std::string required_event(const nlohmann::json& args) {
    if (!args.contains("event") || !args["event"].is_string())
        throw std::invalid_argument("missing event name");
    std::string event = args["event"].get<std::string>();
    if (!valid_event_name(event))
        throw std::invalid_argument(
            "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
    return event;
}

// "emit_to" names its target as a label, or as {kind, label}.
std::string target_label(const nlohmann::json& args) {
    if (!args.contains("target")) throw std::invalid_argument("missing target");
    const auto& target = args["target"];
    if (target.is_string()) return target.get<std::string>();
    if (target.is_object() && target.contains("label") && target["label"].is_string())
        return target["label"].get<std::string>();
    throw std::invalid_argument("invalid target");
}

EventPayload payload_of(const nlohmann::json& args) {
    return args.contains("payload") ? EventPayload(args["payload"]) : EventPayload(nullptr);
}

bool answer(const std::shared_ptr<AppCore>& core, const CommandCall& call, Responder& responder) {
    const auto& args = call.args;
    if (call.name == "listen") {
        // Events are run in a web view's top frame, where a frame's handler ids would name other handlers.
        if (!call.site.is_main_frame)
            throw std::invalid_argument("only the top frame of a page can listen to events");
        std::string event = required_event(args);
        if (!args.contains("handler") || !args["handler"].is_number_unsigned())
            throw std::invalid_argument("missing handler id");
        responder.resolve(
            core->events.page_listen(call.site.webview_label, event, args["handler"].get<std::uint64_t>()));
        return true;
    }
    if (call.name == "unlisten") {
        std::string event = required_event(args);
        if (!args.contains("eventId") || !args["eventId"].is_number_unsigned())
            throw std::invalid_argument("missing eventId");
        core->events.page_unlisten(call.site.webview_label, event, args["eventId"].get<std::uint64_t>());
        responder.resolve();
        return true;
    }
    if (call.name == "emit") {
        auto delivered = deliver_event(core, required_event(args), payload_of(args), std::nullopt);
        if (!delivered) throw std::runtime_error(delivered.error().message);
        responder.resolve();
        return true;
    }
    if (call.name == "emit_to") {
        std::string label = target_label(args);
        auto delivered = deliver_event(core, required_event(args), payload_of(args), std::string_view(label));
        if (!delivered) throw std::runtime_error(delivered.error().message);
        responder.resolve();
        return true;
    }
    return false;
}

}  // namespace

Component event_component() {
    Component c;
    c.name = "event";
    c.setup = [](AppHandle&) -> Result<void> { return {}; };
    c.commands = [](const CommandCall& call, Responder& responder) {
        return answer(detail::core_of(call.app), call, responder);
    };
    return c;
}

[[nodiscard]] Result<void> deliver_event(const std::shared_ptr<AppCore>& core, std::string_view event,
                                         const EventPayload& payload,
                                         std::optional<std::string_view> webview) {
    if (!valid_event_name(event)) return fail("invalid event name: " + std::string(event));
    if (core->eval_script) {
        auto targets = core->events.page_targets(event, webview);
        if (!targets.empty()) {
            const std::string text = payload_text(payload);
            for (const auto& target : targets)
                core->eval_script(target.webview_label,
                                  page_delivery_script(event, target.handler_ids, text));
        }
    }
    for (const auto& listener : core->events.native_listeners(event)) listener(payload);
    return {};
}

}  // namespace quelt::detail
