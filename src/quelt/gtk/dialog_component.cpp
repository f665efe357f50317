// The "dialog" component: "message" shows a message dialog modal to the calling window and answers the page
// with the label of the chosen button; "open" and "save" show a file chooser modal to it and answer with the
// chosen path or paths, or null when cancelled. Each call stays pending until the user answers. Main thread.
#include "components/file_dialog_options.hpp"
#include "gtk/file_dialog_native.hpp"
#include "gtk/message_dialog_native.hpp"
#include "quelt/components.hpp"

namespace quelt {

namespace {

[[nodiscard]] Handled message(const CommandCall& call, const Responder& responder) {
    auto options = message_dialog_options_from_args(call.args, call.site.window_label);
    if (!options) return std::unexpected(options.error());
    detail::present_message_dialog(*detail::core_of(call.app), std::move(*options),
                                   [responder](DialogChoice choice) { responder.resolve(choice.label); });
    return true;
}

[[nodiscard]] Handled file_dialog(const CommandCall& call, const Responder& responder) {
    auto options = detail::file_dialog_options_from_args(call.args, call.name);
    if (!options) return std::unexpected(options.error());
    const bool multiple = options->multiple;
    auto shown =
        detail::present_file_dialog(detail::core_of(call.app), call.site.window_label, std::move(*options),
                                    [responder, multiple](std::optional<std::vector<std::string>> chosen) {
                                        auto answer = detail::file_dialog_answer(chosen, multiple);
                                        if (answer)
                                            responder.resolve(*answer);
                                        else
                                            responder.reject(answer.error().message);
                                    });
    if (!shown) return std::unexpected(shown.error());
    return true;
}

}  // namespace

Component dialog_component() {
    Component c;
    c.name = "dialog";
    c.commands = [](const CommandCall& call, Responder responder) -> Handled {
        if (call.name == "message") return message(call, responder);
        if (call.name == "open" || call.name == "save") return file_dialog(call, responder);
        return false;
    };
    return c;
}

}  // namespace quelt
