// "voice_platform" answers with JSON text written once; a page must read from it the same value, keys in
// the same order, as from the object it replaces.
#include <gtest/gtest.h>

#include "voice/voice_commands.hpp"
#include "voice_test_app.hpp"

namespace {

TEST(VoicePlatform, AnswersTheSessionsValueInItsOrder) {
    for (bool wayland : {false, true}) {
        corvel::test::VoiceTestApp t(wayland);
        nlohmann::ordered_json expected;
        expected["os"] = "linux";
        expected["wayland"] = wayland;
        expected["mascotSupported"] = !wayland;
        expected["shortcutSupported"] = !wayland;

        bool called = false;
        bool ok = false;
        nlohmann::ordered_json value;
        quelt::Responder responder([&](bool answer_ok, nlohmann::ordered_json answer) {
            called = true;
            ok = answer_ok;
            value = std::move(answer);
        });
        quelt::CommandCall call{"voice_platform", {}, {}, t.app};
        auto handled = corvel::dispatch_app_command(call, responder);
        ASSERT_TRUE(handled && *handled) << "wayland " << wayland;
        ASSERT_TRUE(called);
        EXPECT_TRUE(ok);
        EXPECT_EQ(value.dump(), expected.dump()) << "wayland " << wayland;
        // The reply carries the text itself, so it must be what the object would have written.
        EXPECT_EQ(corvel::platform_answer_text(wayland), expected.dump());
    }
}

}  // namespace
