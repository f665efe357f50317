/*
 * Checks that requested_accelerator gives no shortcut for absent, empty or all-White_Space text,
 * trims such characters, U+3000 and U+0085 included, from both ends, and keeps U+200B.
 */
#include <gtest/gtest.h>

#include "voice/activation_shortcut.hpp"

namespace {

TEST(ActivationRequest, AbsentNullAndBlankMeanNoShortcutOtherTextIsTrimmed) {
    using corvel::requested_accelerator;
    EXPECT_FALSE(requested_accelerator(std::nullopt));
    EXPECT_FALSE(requested_accelerator(""));
    EXPECT_FALSE(requested_accelerator(" \t\n\u00A0\u3000\u2028"));
    EXPECT_EQ(requested_accelerator(" \u3000Ctrl + K\u0085 "), "Ctrl + K");
    EXPECT_EQ(requested_accelerator("\u200BK"), "\u200BK") << "a zero-width space is no White_Space";
}

}  // namespace
