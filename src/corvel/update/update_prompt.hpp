#pragma once
// The texts of the update question and how its answer is read. Pure; any thread.
#include <string>
#include <string_view>

#include "quelt/message_dialog.hpp"

namespace corvel {

struct UpdatePromptLabels {
    std::string_view install;
    std::string_view whats_new;
    std::string_view later;
};

enum class UpdatePromptChoice { install, whats_new, later };

UpdatePromptLabels update_prompt_labels(bool spanish);
std::string_view update_prompt_title(bool spanish);
// "/en/changelog" or "/changelog".
std::string_view changelog_path(bool spanish);

// The question: the offered and running versions (without "v") and the notes section.
std::string update_prompt_message(std::string_view offered, std::string_view running,
                                  std::string_view notes_section, bool spanish);

// The dialog for one round of the loop: three buttons while fewer than two what's-new answers were given,
// then install and later only.
quelt::MessageDialogOptions update_prompt_dialog(const std::string& message, bool spanish,
                                                 unsigned whats_new_count);

// Yes, OK or the install label → install; the what's-new label → whats_new; anything else → later.
UpdatePromptChoice map_update_answer(const quelt::DialogChoice& answer, const UpdatePromptLabels& labels);

}  // namespace corvel
