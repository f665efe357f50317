#pragma once
// Message dialogs with custom button labels: GtkMessageDialog, modal to a window, answered from its
// response handler (no nested main loop).
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "quelt/app_handle.hpp"
#include "quelt/error.hpp"

namespace quelt {

enum class MessageKind { info, warning, error };
// yes_no_cancel is for native callers (the update question); pages cannot ask for it.
enum class DialogButtons { ok, ok_cancel, yes_no, yes_no_cancel };

struct MessageDialogOptions {
    std::string title;  // the window title; empty: the product name
    std::string message;
    MessageKind kind = MessageKind::info;
    DialogButtons buttons = DialogButtons::ok;
    std::string accept_label;  // the OK or Yes button; empty: "OK" / "Yes"
    std::string reject_label;  // the Cancel or No button; empty: "Cancel" / "No"; unused with `ok`
    std::string cancel_label;  // the third button of yes_no_cancel; empty: "Cancel"
    std::string parent;        // label of the window the dialog is modal to; empty or unknown: none
};

struct DialogChoice {
    bool accepted = false;  // OK or Yes; closing the dialog (Escape, the close button) counts as the other
                            // button, and as OK when OK is the only one
    std::string label;      // the label of the button that counts as chosen
};

// The labels the buttons get (defaults filled in). Pure; any thread.
std::string accept_label_of(const MessageDialogOptions& options);
std::string reject_label_of(const MessageDialogOptions& options);
std::string cancel_label_of(const MessageDialogOptions& options);
// The choice that closing the dialog without a button stands for. Pure; any thread.
DialogChoice dismissal_choice(const MessageDialogOptions& options);

// The options of a page's "plugin:dialog|message" call, modal to `window_label`:
//   message: text (required); title: text; kind: "info" | "warning" | "error";
//   buttons: "ok" | "ok_cancel" | "yes_no" (any letter case, "_" optional: "OkCancel"), or an object with
//   custom labels {"ok": L} | {"ok": L, "cancel": L} | {"yes": L, "no": L}.
// Bad arguments throw std::invalid_argument naming the argument. Pure; any thread.
MessageDialogOptions message_dialog_options_from_args(const nlohmann::json& args,
                                                      std::string_view window_label);

// Shows the dialog on the main thread and waits for the user's answer. Call it from a worker thread (the
// update flow's task): called on the main thread it fails at once, because the answer needs that thread.
// The wait is bounded only by the user; it also ends, with an error, when the dialog is destroyed without
// an answer (its parent window went away) or the event loop is gone.
[[nodiscard]] Result<DialogChoice> show_message_dialog(const AppHandle& app, MessageDialogOptions options);

}  // namespace quelt
