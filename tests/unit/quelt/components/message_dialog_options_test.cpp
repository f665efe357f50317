/*
 * Tests message_dialog_options_from_args, which turns a page's arguments into dialog options with
 * the given window label as parent. Also covers the label helpers and dismissal_choice. Kind and
 * buttons have defaults, an object of labels picks the button set by its keys, and each bad
 * argument gets a refusal that names it.
 */
#include <gtest/gtest.h>

#include "quelt/message_dialog.hpp"

namespace {

using nlohmann::json;
using quelt::DialogButtons;
using quelt::MessageKind;

// Reads with the parent "main" and returns "accepted" on success, so a wrongly accepted case shows
// as a plain mismatch.
std::string refusal(const json& args) {
    auto options = quelt::message_dialog_options_from_args(args, "main");
    return options ? "accepted" : options.error().message;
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
    // With no kind and no buttons, the dialog is info with one OK button. "Error" and "YesNo" show
    // that names are matched loosely. A label object's keys pick the set: {ok}, {ok, cancel} or
    // {yes, no}. Missing labels fall back to "OK", "Cancel", "Yes" and "No", so with only ok the
    // reject label still reads "Cancel".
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
        ASSERT_TRUE(options) << options.error().message;
        EXPECT_EQ(options->message, "m");
        EXPECT_EQ(options->parent, "main");
        EXPECT_EQ(options->kind, c.kind);
        EXPECT_EQ(options->buttons, c.buttons);
        EXPECT_EQ(quelt::accept_label_of(*options), c.accept);
        EXPECT_EQ(quelt::reject_label_of(*options), c.reject);
    }
    // An empty message is accepted, and the second argument becomes the parent.
    auto titled = quelt::message_dialog_options_from_args({{"message", ""}, {"title", "Update"}}, "mascot");
    ASSERT_TRUE(titled);
    EXPECT_EQ(titled->title, "Update");
    EXPECT_EQ(titled->parent, "mascot");
}

// With a single button, closing the dialog counts as accepting with its label. With two buttons,
// it counts as rejecting with the reject label, which is "Cancel" unless set. Default-constructed
// options behave as the single-button case here.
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
    const std::string buttons =
        R"(invalid argument "buttons" of command "message": expected "ok", "ok_cancel", "yes_no" or an )"
        R"(object {ok}, {ok, cancel} or {yes, no} of labels, found )";
    // A kind of the wrong type and an unknown kind string get different texts. nlohmann::json
    // keeps object keys sorted, so the {"ok", "no"} object is described with "no" first.
    const std::pair<json, std::string> cases[] = {
        {json::object(),
         R"(invalid argument "message" of command "message": expected a string, found nothing)"},
        {{{"message", 1}},
         R"(invalid argument "message" of command "message": expected a string, found a number)"},
        {{{"message", "m"}, {"title", 2}},
         R"(invalid argument "title" of command "message": expected a string or null, found a number)"},
        {{{"message", "m"}, {"kind", "fatal"}},
         R"(invalid argument "kind" of command "message": expected "info", "warning" or "error", found "fatal")"},
        {{{"message", "m"}, {"kind", 1}},
         R"(invalid argument "kind" of command "message": expected a string or null, found a number)"},
        {{{"message", "m"}, {"buttons", "maybe"}}, buttons + R"("maybe")"},
        {{{"message", "m"}, {"buttons", 2}}, buttons + "a number"},
        {{{"message", "m"}, {"buttons", {{"ok", "a"}, {"no", "b"}}}},
         buttons + R"(an object with the keys "no", "ok")"},
        {{{"message", "m"}, {"buttons", {{"yes", "a"}}}}, buttons + R"(an object with the keys "yes")"},
        {{{"message", "m"}, {"buttons", json::object()}}, buttons + "an object without keys"},
        {{{"message", "m"}, {"buttons", {{"ok", ""}}}},
         R"(invalid argument "buttons.ok" of command "message": expected a non-empty string, found an empty string)"},
        {{{"message", "m"}, {"buttons", {{"yes", "y"}, {"no", 0}}}},
         R"(invalid argument "buttons.no" of command "message": expected a non-empty string, found a number)"},
    };
    // An empty or non-string label is refused under its own path, such as "buttons.ok", instead of
    // with the general buttons text.
    for (const auto& [args, text] : cases) EXPECT_EQ(refusal(args), text) << args;
}
