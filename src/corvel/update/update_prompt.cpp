/*
 * Turns the language flag into the update question's title, message, button labels and changelog
 * path, and reads the dialog's answer back into a choice. The caller counts what's-new answers and
 * passes the count to pick the button set. map_update_answer must get the labels of the same
 * language the dialog was built with, or no label comparison can match.
 */
#include "update/update_prompt.hpp"

namespace corvel {

UpdatePromptLabels update_prompt_labels(bool spanish) {
    if (spanish) return {"Instalar", "Novedades", "Despues"};
    return {"Install", "What's new", "Later"};
}

std::string_view update_prompt_title(bool spanish) {
    return spanish ? "Actualizacion disponible" : "Update available";
}

std::string_view changelog_path(bool spanish) { return spanish ? "/changelog" : "/en/changelog"; }

std::string update_prompt_message(std::string_view offered, std::string_view running,
                                  std::string_view notes_section, bool spanish) {
    std::string message(spanish ? "Hay una nueva version de Corvel disponible: v"
                                : "A new version of Corvel is available: v");
    message += offered;
    message += spanish ? " (tenes v" : " (you have v";
    message += running;
    message += ").";
    // The notes section is appended as given, right after the closing period, so any line breaks
    // before it must come from the caller.
    message += notes_section;
    message += spanish ? "\n\n\u00bfDescargar e instalar ahora?" : "\n\nDownload and install now?";
    return message;
}

quelt::MessageDialogOptions update_prompt_dialog(const std::string& message, bool spanish,
                                                 unsigned whats_new_count) {
    const auto labels = update_prompt_labels(spanish);
    quelt::MessageDialogOptions options;
    options.title = std::string(update_prompt_title(spanish));
    options.message = message;
    options.kind = quelt::MessageKind::info;
    options.accept_label = std::string(labels.install);
    // With a count of 0 or 1 the reject button reads "What's new" and cancel reads "Later". From 2
    // on, the reject button itself is "Later", so a what's-new answer can no longer come back.
    if (whats_new_count < 2) {
        options.buttons = quelt::DialogButtons::yes_no_cancel;
        options.reject_label = std::string(labels.whats_new);
        options.cancel_label = std::string(labels.later);
    } else {
        options.buttons = quelt::DialogButtons::ok_cancel;
        options.reject_label = std::string(labels.later);
    }
    return options;
}

UpdatePromptChoice map_update_answer(const quelt::DialogChoice& answer, const UpdatePromptLabels& labels) {
    // Besides the accepted flag, an answer whose label equals the install label also counts as
    // install.
    if (answer.accepted || answer.label == labels.install) return UpdatePromptChoice::install;
    if (answer.label == labels.whats_new) return UpdatePromptChoice::whats_new;
    // Any other label, an empty one included, counts as later.
    return UpdatePromptChoice::later;
}

}  // namespace corvel
