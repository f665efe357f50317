/*
 * Reads the arguments of the "message" command into MessageDialogOptions and names the labels the
 * dialog shows. The names given for "kind" and "buttons" are compared after folding, so that
 * "OK_Cancel", "ok-cancel" and "okcancel" all select the same layout. "buttons" may be a name or
 * an object of labels, and the set of keys in the object picks the layout. Each label function
 * falls back to a default when its label is empty, and dismissal_choice uses those functions to
 * decide what closing the dialog without pressing a button counts as. Bad arguments throw
 * std::invalid_argument with the text that args::invalid_text builds.
 */
#include <stdexcept>

#include "ipc/command_args.hpp"
#include "quelt/message_dialog.hpp"

namespace quelt {

namespace {

constexpr std::string_view kCommand = "message";

// Lowercases ASCII letters only and drops every '_' and '-', so "Yes_No" becomes "yesno"; other
// bytes pass through unchanged.
std::string folded(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '_' || c == '-') continue;
        out += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    return out;
}

std::invalid_argument invalid(std::string_view key, std::string_view what) {
    return std::invalid_argument(args::invalid_text(kCommand, key, what));
}

constexpr std::string_view kButtonsShape =
    "\"ok\", \"ok_cancel\", \"yes_no\" or an object {ok}, {ok, cancel} or {yes, no} of labels";

// Called only with a key the caller has already seen in the object; the error names the nested
// key, as in "buttons.cancel".
std::string label_in(const nlohmann::json& buttons, const char* key) {
    const auto& value = buttons[key];
    if (!value.is_string() || value.get<std::string>().empty())
        throw invalid(std::string("buttons.") + key, "a non-empty string");
    return value.get<std::string>();
}

void read_buttons(const nlohmann::json& buttons, MessageDialogOptions& options) {
    if (buttons.is_string()) {
        std::string name = folded(buttons.get<std::string>());
        if (name == "ok")
            options.buttons = DialogButtons::ok;
        else if (name == "okcancel")
            options.buttons = DialogButtons::ok_cancel;
        else if (name == "yesno")
            options.buttons = DialogButtons::yes_no;
        else
            throw invalid("buttons", kButtonsShape);
        return;
    }
    if (!buttons.is_object()) throw invalid("buttons", kButtonsShape);
    auto has = [&](const char* key) { return buttons.contains(key); };
    // The size checks make any extra key refuse the whole object: {ok, cancel, yes} matches none
    // of the branches and throws.
    if (has("yes") && has("no") && buttons.size() == 2) {
        options.buttons = DialogButtons::yes_no;
        options.accept_label = label_in(buttons, "yes");
        options.reject_label = label_in(buttons, "no");
    } else if (has("ok") && has("cancel") && buttons.size() == 2) {
        options.buttons = DialogButtons::ok_cancel;
        options.accept_label = label_in(buttons, "ok");
        options.reject_label = label_in(buttons, "cancel");
    } else if (has("ok") && buttons.size() == 1) {
        options.buttons = DialogButtons::ok;
        options.accept_label = label_in(buttons, "ok");
    } else {
        throw invalid("buttons", kButtonsShape);
    }
}

}  // namespace

namespace {
// yes_no_cancel cannot come from read_buttons, but the label functions below still give it the Yes
// and No defaults.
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

// With only an OK button, dismissal counts as accepting with the OK label; with three buttons it
// counts as cancelling; otherwise it counts as rejecting. For example, yes_no with no labels gives
// {false, "No"}.
DialogChoice dismissal_choice(const MessageDialogOptions& options) {
    if (options.buttons == DialogButtons::ok) return {true, accept_label_of(options)};
    if (options.buttons == DialogButtons::yes_no_cancel) return {false, cancel_label_of(options)};
    return {false, reject_label_of(options)};
}

MessageDialogOptions message_dialog_options_from_args(const nlohmann::json& args,
                                                      std::string_view window_label) {
    MessageDialogOptions options;
    options.message = args::required_string(args, kCommand, "message");
    options.title = args::optional_string(args, kCommand, "title").value_or("");
    if (auto kind = args::optional_string(args, kCommand, "kind")) {
        std::string name = folded(*kind);
        if (name == "info")
            options.kind = MessageKind::info;
        else if (name == "warning")
            options.kind = MessageKind::warning;
        else if (name == "error")
            options.kind = MessageKind::error;
        else
            throw invalid("kind", "\"info\", \"warning\" or \"error\"");
    }
    // Without "buttons" the options keep whatever defaults MessageDialogOptions gives them.
    if (!args::absent(args, "buttons")) read_buttons(args["buttons"], options);
    // The parent always comes from the calling window's label, so no argument can name another
    // window.
    options.parent = std::string(window_label);
    return options;
}

}  // namespace quelt
