#include <gtest/gtest.h>

#include <stdexcept>

#include "quelt/message_dialog.hpp"

namespace {

using nlohmann::json;
using quelt::DialogButtons;
using quelt::MessageKind;

std::string refusal(const json& args) {
    try {
        quelt::message_dialog_options_from_args(args, "main");
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "accepted";
}

}  // namespace

TEST(MessageDialogOptions, ReadsMessageTitleKindAndButtons) {
    struct Case {
        json args;
        MessageKind kind;
        DialogButtons buttons;
        const char* accept;
        const char* reject;
    };
    const Case cases[] = {
        {{{"message", "m"}}, MessageKind::info, DialogButtons::ok, "OK", "Cancel"},
        {{{"message", "m"}, {"kind", "warning"}, {"buttons", "ok_cancel"}},
         MessageKind::warning,
         DialogButtons::ok_cancel,
         "OK",
         "Cancel"},
        {{{"message", "m"}, {"kind", "Error"}, {"buttons", "YesNo"}},
         MessageKind::error,
         DialogButtons::yes_no,
         "Yes",
         "No"},
        {{{"message", "m"}, {"kind", nullptr}, {"buttons", {{"ok", "Entendido"}}}},
         MessageKind::info,
         DialogButtons::ok,
         "Entendido",
         "Cancel"},
        {{{"message", "m"}, {"buttons", {{"ok", "Actualizar"}, {"cancel", "Más tarde"}}}},
         MessageKind::info,
         DialogButtons::ok_cancel,
         "Actualizar",
         "Más tarde"},
        {{{"message", "m"}, {"buttons", {{"yes", "Sí"}, {"no", "No_thanks"}}}},
         MessageKind::info,
         DialogButtons::yes_no,
         "Sí",
         "No_thanks"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        auto options = quelt::message_dialog_options_from_args(c.args, "main");
        EXPECT_EQ(options.message, "m");
        EXPECT_EQ(options.parent, "main");
        EXPECT_EQ(options.kind, c.kind);
        EXPECT_EQ(options.buttons, c.buttons);
        EXPECT_EQ(quelt::accept_label_of(options), c.accept);
        EXPECT_EQ(quelt::reject_label_of(options), c.reject);
    }
    auto titled = quelt::message_dialog_options_from_args({{"message", ""}, {"title", "Update"}}, "mascot");
    EXPECT_EQ(titled.title, "Update");
    EXPECT_EQ(titled.parent, "mascot");
}

TEST(MessageDialogOptions, ClosingTheDialogCountsAsTheOtherButtonOrAsTheOnlyOne) {
    quelt::MessageDialogOptions only_ok;
    only_ok.accept_label = "Fine";
    EXPECT_TRUE(quelt::dismissal_choice(only_ok).accepted);
    EXPECT_EQ(quelt::dismissal_choice(only_ok).label, "Fine");
    quelt::MessageDialogOptions ok_cancel;
    ok_cancel.buttons = DialogButtons::ok_cancel;
    EXPECT_FALSE(quelt::dismissal_choice(ok_cancel).accepted);
    EXPECT_EQ(quelt::dismissal_choice(ok_cancel).label, "Cancel");
    quelt::MessageDialogOptions yes_no;
    yes_no.buttons = DialogButtons::yes_no;
    yes_no.reject_label = "Nope";
    EXPECT_EQ(quelt::dismissal_choice(yes_no).label, "Nope");
}

TEST(MessageDialogOptions, BadArgumentsNameTheArgument) {
    const std::string shape =
        R"("ok", "ok_cancel", "yes_no" or an object {ok}, {ok, cancel} or {yes, no} of labels)";
    const std::pair<json, std::string> cases[] = {
        {json::object(), R"(command message: argument "message" must be a string)"},
        {{{"message", 1}}, R"(command message: argument "message" must be a string)"},
        {{{"message", "m"}, {"title", 2}}, R"(command message: argument "title" must be a string or absent)"},
        {{{"message", "m"}, {"kind", "fatal"}},
         R"(command message: argument "kind" must be "info", "warning" or "error")"},
        {{{"message", "m"}, {"kind", 1}}, R"(command message: argument "kind" must be a string or absent)"},
        {{{"message", "m"}, {"buttons", "maybe"}}, R"(command message: argument "buttons" must be )" + shape},
        {{{"message", "m"}, {"buttons", 2}}, R"(command message: argument "buttons" must be )" + shape},
        {{{"message", "m"}, {"buttons", {{"ok", "a"}, {"no", "b"}}}},
         R"(command message: argument "buttons" must be )" + shape},
        {{{"message", "m"}, {"buttons", {{"yes", "a"}}}},
         R"(command message: argument "buttons" must be )" + shape},
        {{{"message", "m"}, {"buttons", json::object()}},
         R"(command message: argument "buttons" must be )" + shape},
        {{{"message", "m"}, {"buttons", {{"ok", ""}}}},
         R"(command message: argument "buttons.ok" must be a non-empty string)"},
        {{{"message", "m"}, {"buttons", {{"yes", "y"}, {"no", 0}}}},
         R"(command message: argument "buttons.no" must be a non-empty string)"},
    };
    for (const auto& [args, text] : cases) EXPECT_EQ(refusal(args), text) << args;
}
