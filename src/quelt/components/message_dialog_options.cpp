#include "quelt/command_args.hpp"
#include "quelt/message_dialog.hpp"

namespace quelt {

namespace {

constexpr std::string_view kCommand = "message";

std::string folded(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '_' || c == '-') continue;
        out += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    return out;
}

constexpr std::string_view kButtonsShape =
    "\"ok\", \"ok_cancel\", \"yes_no\" or an object {ok}, {ok, cancel} or {yes, no} of labels";

// How a refused "buttons" value is named: a string or an object's keys say more than their kind.
std::string found_buttons(const nlohmann::json& buttons) {
    if (buttons.is_string()) return args::shown(buttons);
    if (!buttons.is_object()) return args::kind_of(&buttons);
    if (buttons.empty()) return "an object without keys";
    std::string keys;
    for (const auto& [key, value] : buttons.items()) keys += (keys.empty() ? "" : ", ") + args::shown(key);
    return "an object with the keys " + keys;
}

[[nodiscard]] Result<std::string> label_in(const nlohmann::json& buttons, const char* key) {
    const auto& value = buttons[key];
    if (!value.is_string() || value.get<std::string>().empty())
        return args::invalid(kCommand, std::string("buttons.") + key, "a non-empty string",
                             value.is_string() ? "an empty string" : args::kind_of(&value));
    return value.get<std::string>();
}

// The labels of the two buttons, in the order accept, reject.
[[nodiscard]] Result<void> read_labels(const nlohmann::json& buttons, const char* accept, const char* reject,
                                       MessageDialogOptions& options) {
    auto accept_label = label_in(buttons, accept);
    if (!accept_label) return std::unexpected(accept_label.error());
    options.accept_label = std::move(*accept_label);
    if (reject == nullptr) return {};
    auto reject_label = label_in(buttons, reject);
    if (!reject_label) return std::unexpected(reject_label.error());
    options.reject_label = std::move(*reject_label);
    return {};
}

[[nodiscard]] Result<void> read_buttons(const nlohmann::json& buttons, MessageDialogOptions& options) {
    if (buttons.is_string()) {
        std::string name = folded(buttons.get<std::string>());
        if (name == "ok")
            options.buttons = DialogButtons::ok;
        else if (name == "okcancel")
            options.buttons = DialogButtons::ok_cancel;
        else if (name == "yesno")
            options.buttons = DialogButtons::yes_no;
        else
            return args::invalid(kCommand, "buttons", kButtonsShape, found_buttons(buttons));
        return {};
    }
    auto has = [&](const char* key) { return buttons.is_object() && buttons.contains(key); };
    if (has("yes") && has("no") && buttons.size() == 2) {
        options.buttons = DialogButtons::yes_no;
        return read_labels(buttons, "yes", "no", options);
    }
    if (has("ok") && has("cancel") && buttons.size() == 2) {
        options.buttons = DialogButtons::ok_cancel;
        return read_labels(buttons, "ok", "cancel", options);
    }
    if (has("ok") && buttons.size() == 1) {
        options.buttons = DialogButtons::ok;
        return read_labels(buttons, "ok", nullptr, options);
    }
    return args::invalid(kCommand, "buttons", kButtonsShape, found_buttons(buttons));
}

}  // namespace

namespace {
bool has_yes_no(DialogButtons buttons) {
    return buttons == DialogButtons::yes_no || buttons == DialogButtons::yes_no_cancel;
}
}  // namespace

std::string accept_label_of(const MessageDialogOptions& options) {
    if (!options.accept_label.empty()) return options.accept_label;
    return has_yes_no(options.buttons) ? "Yes" : "OK";
}

std::string reject_label_of(const MessageDialogOptions& options) {
    if (!options.reject_label.empty()) return options.reject_label;
    return has_yes_no(options.buttons) ? "No" : "Cancel";
}

std::string cancel_label_of(const MessageDialogOptions& options) {
    return options.cancel_label.empty() ? "Cancel" : options.cancel_label;
}

DialogChoice dismissal_choice(const MessageDialogOptions& options) {
    if (options.buttons == DialogButtons::ok) return {true, accept_label_of(options)};
    if (options.buttons == DialogButtons::yes_no_cancel) return {false, cancel_label_of(options)};
    return {false, reject_label_of(options)};
}

Result<MessageDialogOptions> message_dialog_options_from_args(const nlohmann::json& args,
                                                              std::string_view window_label) {
    MessageDialogOptions options;
    auto message = args::required_string(args, kCommand, "message");
    if (!message) return std::unexpected(message.error());
    options.message = std::move(*message);
    auto title = args::optional_string(args, kCommand, "title");
    if (!title) return std::unexpected(title.error());
    options.title = title->value_or("");
    auto kind = args::optional_string(args, kCommand, "kind");
    if (!kind) return std::unexpected(kind.error());
    if (*kind) {
        std::string name = folded(**kind);
        if (name == "info")
            options.kind = MessageKind::info;
        else if (name == "warning")
            options.kind = MessageKind::warning;
        else if (name == "error")
            options.kind = MessageKind::error;
        else
            return args::invalid(kCommand, "kind", "\"info\", \"warning\" or \"error\"",
                                 args::shown(args["kind"]));
    }
    if (!args::absent(args, "buttons")) {
        auto read = read_buttons(args["buttons"], options);
        if (!read) return std::unexpected(read.error());
    }
    options.parent = std::string(window_label);
    return options;
}

}  // namespace quelt
