/*
 * Answers the page-facing event commands and delivers events, whether they come from pages or from
 * native code. listen adds a page handler to the core's event table and then replays any payloads
 * held for that web view and event. unlisten removes a handler. emit and emit_to validate their
 * arguments and pass to deliver_event. deliver_event sends the payload text to each matching web
 * view as a delivery script and records it while the held-event store is holding. It then calls
 * every native listener with the original payload.
 */
#include "core/app_core.hpp"
#include "quelt/command_args.hpp"

namespace quelt::detail {

namespace {

// Fails when event is missing or is not a string, and also when it holds characters outside the
// allowed set; otherwise returns the name unchanged.
[[nodiscard]] Result<std::string> required_event(const CommandCall& call) {
    auto event = args::required_string(call.args, call.name, "event");
    if (event && !valid_event_name(*event))
        return args::invalid(call.name, "event",
                             "an event name of only alphanumeric characters, `-`, `/`, `:` and `_`",
                             args::shown(*event));
    return event;
}

// "emit_to" names its target as a label, or as {kind, label}.
[[nodiscard]] Result<std::string> target_label(const CommandCall& call) {
    const auto* target = args::find(call.args, "target");
    if (target != nullptr && target->is_string()) return target->get<std::string>();
    if (target != nullptr && target->is_object() && target->contains("label") &&
        (*target)["label"].is_string())
        return (*target)["label"].get<std::string>();
    // Any other shape, including a missing target or an object whose label is not a string, is
    // refused with the kind of value found.
    return args::invalid(call.name, "target", "a label or an object with a label", args::kind_of(target));
}

// A handler or event id the page was given: a JSON number of at least 0.
[[nodiscard]] Result<std::uint64_t> page_id(const CommandCall& call, std::string_view key) {
    const auto* value = args::find(call.args, key);
    // Negative numbers and fractions fail is_number_unsigned and are shown by value in the error;
    // non-numbers are described only by their kind.
    if (value == nullptr || !value->is_number_unsigned())
        return args::invalid(call.name, key, "a whole number of at least 0",
                             value && value->is_number() ? args::shown(*value) : args::kind_of(value));
    return value->get<std::uint64_t>();
}

EventPayload payload_of(const nlohmann::json& args) {
    // A missing payload becomes a null payload, so an emit without one still delivers.
    return args.contains("payload") ? EventPayload(args["payload"]) : EventPayload(nullptr);
}

[[nodiscard]] Handled answer(const std::shared_ptr<AppCore>& core, const CommandCall& call,
                             Responder responder) {
    if (call.name == "listen") {
        // Events are run in a web view's top frame, where a frame's handler ids would name other handlers.
        if (!call.site.is_main_frame) return fail("only the top frame of a page can listen to events");
        auto event = required_event(call);
        if (!event) return std::unexpected(event.error());
        auto handler = page_id(call, "handler");
        if (!handler) return std::unexpected(handler.error());
        const auto id = core->events.page_listen(call.site.webview_label, *event, *handler);
        // The handler is in the page's table before it asks, so what was held for it can go at once.
        if (core->eval_script)
            for (const std::string& payload : core->held_events.held(call.site.webview_label, *event))
                core->eval_script(call.site.webview_label, page_delivery_script(*event, {*handler}, payload));
        responder.resolve(id);
        return true;
    }
    if (call.name == "unlisten") {
        auto event = required_event(call);
        if (!event) return std::unexpected(event.error());
        auto id = page_id(call, "eventId");
        if (!id) return std::unexpected(id.error());
        core->events.page_unlisten(call.site.webview_label, *event, *id);
        responder.resolve();
        return true;
    }
    if (call.name == "emit" || call.name == "emit_to") {
        std::optional<std::string> label;
        if (call.name == "emit_to") {
            auto target = target_label(call);
            if (!target) return std::unexpected(target.error());
            // The target is read before the event name, so a call with both wrong reports the
            // target.
            label = std::move(*target);
        }
        auto event = required_event(call);
        if (!event) return std::unexpected(event.error());
        // emit passes no web view, while emit_to passes the target label for page_targets to
        // narrow by.
        auto delivered = deliver_event(core, *event, payload_of(call.args),
                                       label ? std::optional<std::string_view>(*label) : std::nullopt);
        if (!delivered) return std::unexpected(delivered.error());
        responder.resolve();
        return true;
    }
    return false;
}

}  // namespace

Component event_component() {
    Component c;
    c.name = "event";
    c.commands = [](const CommandCall& call, Responder responder) {
        return answer(detail::core_of(call.app), call, responder);
    };
    return c;
}

[[nodiscard]] Result<void> deliver_event(const std::shared_ptr<AppCore>& core, std::string_view event,
                                         const EventPayload& payload,
                                         std::optional<std::string_view> webview) {
    // Checked again here because callers other than answer reach deliver_event without going
    // through required_event.
    if (!valid_event_name(event)) return fail("invalid event name: " + std::string(event));
    if (core->eval_script) {
        auto targets = core->events.page_targets(event, webview);
        const bool held = core->held_events.holding_any();
        // The payload is serialised only when some page will receive it or the held store wants a
        // copy. With no script runner, pages are skipped entirely but native listeners still run.
        if (!targets.empty() || held) {
            const std::string text = payload_text(payload);
            if (held) core->held_events.record(event, text, webview);
            // Read once before the loop; when it is true, each target's delivery is reported to
            // the held store before its script is run.
            const bool kept = core->held_events.keeping_any();
            for (const auto& target : targets) {
                if (kept) core->held_events.delivered(target.webview_label, event);
                core->eval_script(target.webview_label,
                                  page_delivery_script(event, target.handler_ids, text));
            }
        }
    }
    // Native listeners run after the page scripts and get the payload object, not its text.
    for (const auto& listener : core->events.native_listeners(event)) listener(payload);
    return {};
}

}  // namespace quelt::detail
