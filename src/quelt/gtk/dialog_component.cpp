// The "dialog" component: "message" shows a message dialog modal to the calling window and answers the page
// with the label of the chosen button once the user answers (the call stays pending until then). File
// dialogs ("open", "save") are not offered. Main thread.
#include "gtk/message_dialog_native.hpp"
#include "quelt/components.hpp"

namespace quelt {

Component dialog_component() {
    Component c;
    c.name = "dialog";
    c.commands = [](const CommandCall& call, Responder responder) -> Handled {
        if (call.name != "message") return false;
        auto options = message_dialog_options_from_args(call.args, call.site.window_label);
        if (!options) return std::unexpected(options.error());
        detail::present_message_dialog(*detail::core_of(call.app), std::move(*options),
                                       [responder](DialogChoice choice) { responder.resolve(choice.label); });
        return true;
    };
    return c;
}

}  // namespace quelt
