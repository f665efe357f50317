/*
 * Checks the update prompt's English and Spanish message, title and changelog path. The dialog has
 * three buttons (install, what's new, later) while fewer than two What's-new answers have been
 * given, and two buttons afterwards. Each dialog answer maps to a choice, and closing the dialog
 * maps to later.
 */
#include "update/update_prompt.hpp"

#include <gtest/gtest.h>

namespace {

using namespace corvel;

TEST(UpdatePrompt, MessagesInBothLanguages) {
    EXPECT_EQ(update_prompt_message("1.4.0", "0.1.23", "\n\nWhat's new: x", false),
              "A new version of Corvel is available: v1.4.0 (you have v0.1.23).\n\nWhat's new: x"
              "\n\nDownload and install now?");
    // With empty notes the version line is followed directly by the question.
    EXPECT_EQ(update_prompt_message("1.4.0", "0.1.23", "", true),
              "Hay una nueva version de Corvel disponible: v1.4.0 (tenes v0.1.23).\n\n\u00bfDescargar e "
              "instalar ahora?");
    EXPECT_EQ(update_prompt_title(false), "Update available");
    EXPECT_EQ(update_prompt_title(true), "Actualizacion disponible");
    EXPECT_EQ(changelog_path(false), "/en/changelog");
    EXPECT_EQ(changelog_path(true), "/changelog");
}

TEST(UpdatePrompt, ThreeButtonsUntilTwoWhatsNewAnswers) {
    // With fewer than two What's-new answers the dialog offers install, what's new and later.
    for (unsigned count : {0u, 1u}) {
        auto d = update_prompt_dialog("m", true, count);
        EXPECT_EQ(d.buttons, quelt::DialogButtons::yes_no_cancel);
        EXPECT_EQ(d.accept_label, "Instalar");
        EXPECT_EQ(d.reject_label, "Novedades");
        EXPECT_EQ(d.cancel_label, "Despues");
        EXPECT_EQ(d.title, "Actualizacion disponible");
        EXPECT_EQ(d.kind, quelt::MessageKind::info);
        EXPECT_TRUE(d.parent.empty());
    }
    // From two answers on, only install and later remain, and the reject button now means later.
    auto d = update_prompt_dialog("m", false, 2);
    EXPECT_EQ(d.buttons, quelt::DialogButtons::ok_cancel);
    EXPECT_EQ(d.accept_label, "Install");
    EXPECT_EQ(d.reject_label, "Later");
}

TEST(UpdatePrompt, AnswerMapping) {
    const auto en = update_prompt_labels(false);
    struct Case {
        quelt::DialogChoice answer;
        UpdatePromptChoice expected;
    };
    // An accepted answer installs whatever its label. A rejected answer is matched by its exact,
    // case-sensitive label, and any label that does not match means later, including Spanish
    // labels checked against the English ones.
    for (const auto& c : std::vector<Case>{
             {{true, "Yes"}, UpdatePromptChoice::install},
             {{true, "OK"}, UpdatePromptChoice::install},
             {{true, "Install"}, UpdatePromptChoice::install},
             {{false, "Install"}, UpdatePromptChoice::install},
             {{false, "What's new"}, UpdatePromptChoice::whats_new},
             {{false, "what's new"}, UpdatePromptChoice::later},
             {{false, "Later"}, UpdatePromptChoice::later},
             {{false, "No"}, UpdatePromptChoice::later},
             {{false, "Cancel"}, UpdatePromptChoice::later},
             {{false, "Novedades"}, UpdatePromptChoice::later},
             {{false, ""}, UpdatePromptChoice::later},
         }) {
        SCOPED_TRACE(c.answer.label);
        EXPECT_EQ(map_update_answer(c.answer, en), c.expected);
    }
    EXPECT_EQ(map_update_answer({false, "Novedades"}, update_prompt_labels(true)),
              UpdatePromptChoice::whats_new);
}

TEST(UpdatePrompt, ClosingTheDialogMeansLater) {
    for (unsigned count : {0u, 2u}) {
        // Counts 0 and 2 cover the three-button dialog and the two-button dialog.
        auto d = update_prompt_dialog("m", false, count);
        EXPECT_EQ(map_update_answer(quelt::dismissal_choice(d), update_prompt_labels(false)),
                  UpdatePromptChoice::later);
    }
}

}  // namespace
