// Message dialogs on GtkMessageDialog. The dialog is shown without a nested main loop; its response
// handler (or its destruction) delivers the choice once. Main thread, but show_message_dialog.
#include "quelt/message_dialog.hpp"

#include <functional>
#include <memory>

#include "gtk/message_dialog_native.hpp"
#include "gtk/native_app.hpp"
#include "quelt/channel.hpp"

namespace quelt {

namespace detail {

namespace {

// Owned by the dialog widget; freed when it is destroyed.
struct PendingDialog {
    MessageDialogOptions options;
    std::function<void(DialogChoice)> on_choice;
    bool answered = false;

    void answer(DialogChoice choice) {
        if (answered) return;
        answered = true;
        auto deliver = std::move(on_choice);
        if (deliver) deliver(std::move(choice));
    }
};

GtkMessageType message_type(MessageKind kind) {
    switch (kind) {
        case MessageKind::warning:
            return GTK_MESSAGE_WARNING;
        case MessageKind::error:
            return GTK_MESSAGE_ERROR;
        case MessageKind::info:
            break;
    }
    return GTK_MESSAGE_INFO;
}

GtkWidget* add_button(GtkDialog* dialog, const std::string& label, int response) {
    assert_main_thread();
    GtkWidget* button = gtk_dialog_add_button(dialog, label.c_str(), response);
    // Labels are shown as given: an "_" is a character, not a mnemonic marker.
    gtk_button_set_use_underline(GTK_BUTTON(button), FALSE);
    return button;
}

void on_message_dialog_response(GtkDialog* dialog, gint response, gpointer data) {
    assert_main_thread();
    auto* pending = static_cast<PendingDialog*>(data);
    const auto& options = pending->options;
    DialogChoice choice = dismissal_choice(options);
    if (response == GTK_RESPONSE_ACCEPT) choice = {true, accept_label_of(options)};
    if (response == GTK_RESPONSE_REJECT) choice = {false, reject_label_of(options)};
    if (response == GTK_RESPONSE_CANCEL) choice = {false, cancel_label_of(options)};
    pending->answer(std::move(choice));
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_destroyed(gpointer data) {
    auto* pending = static_cast<PendingDialog*>(data);
    // Destroyed without a response (its parent went away): the caller still gets an answer.
    pending->answer(dismissal_choice(pending->options));
    delete pending;
}

}  // namespace

void present_message_dialog(AppCore& core, MessageDialogOptions options,
                            std::function<void(DialogChoice)> on_choice) {
    assert_main_thread();
    GtkWindow* parent = nullptr;
    if (!options.parent.empty())
        if (auto* window = find_native_window(core, options.parent)) parent = window->window;
    GtkWidget* widget = gtk_message_dialog_new(
        parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        message_type(options.kind), GTK_BUTTONS_NONE, "%s", options.message.c_str());
    std::string title = options.title.empty() ? core.context.product_name : options.title;
    gtk_window_set_title(GTK_WINDOW(widget), title.c_str());
    GtkDialog* dialog = GTK_DIALOG(widget);
    // Left to right: cancel, reject, accept; keyboard focus starts on accept.
    if (options.buttons == DialogButtons::yes_no_cancel)
        add_button(dialog, cancel_label_of(options), GTK_RESPONSE_CANCEL);
    if (options.buttons != DialogButtons::ok)
        add_button(dialog, reject_label_of(options), GTK_RESPONSE_REJECT);
    GtkWidget* accept = add_button(dialog, accept_label_of(options), GTK_RESPONSE_ACCEPT);
    gtk_dialog_set_default_response(dialog, GTK_RESPONSE_ACCEPT);
    // Return answers with OK / Yes, Escape with Cancel / No.
    gtk_widget_grab_focus(accept);

    auto* pending = new PendingDialog{std::move(options), std::move(on_choice)};
    g_signal_connect(widget, "response", G_CALLBACK(on_message_dialog_response), pending);
    g_object_set_data_full(G_OBJECT(widget), "quelt-pending-dialog", pending, on_destroyed);
    gtk_window_present(GTK_WINDOW(widget));
}

}  // namespace detail

[[nodiscard]] Result<DialogChoice> show_message_dialog(const AppHandle& app, MessageDialogOptions options) {
    if (app.is_main_thread())
        return fail("show_message_dialog waits for the user's answer and cannot run on the main thread");
    auto [sender, receiver] = make_channel<DialogChoice>();
    auto core = detail::core_of(app);
    auto shown = app.invoke([&, sender = sender]() mutable {
        detail::present_message_dialog(*core, std::move(options),
                                       [sender](DialogChoice choice) { sender.send(std::move(choice)); });
    });
    if (!shown) return std::unexpected(shown.error());
    // Our own sender must go, so that an answer that can no longer come ends the wait below.
    sender.drop();
    // Waits for as long as the user takes: the dialog is the user's question and has no deadline.
    auto choice = receiver.recv();
    if (!choice) return fail("the dialog went away without an answer");
    return std::move(*choice);
}

}  // namespace quelt
