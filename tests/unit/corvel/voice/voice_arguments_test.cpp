#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "voice/voice_command_args.hpp"
#include "voice/voice_state.hpp"

namespace {

using nlohmann::json;

TEST(AssistantFlag, OnlyExactFlagsAfterTheProgramPathCount) {
    struct Case {
        std::vector<std::string> args;
        bool expected;
    };
    const std::vector<Case> cases = {
        {{"/bin/corvel"}, false},
        {{"/bin/corvel", "--assistant"}, true},
        {{"/bin/corvel", "x", "--asistente"}, true},
        {{"/bin/corvel", " \t--assistant\u3000"}, true},  // Unicode white space around it is trimmed
        {{"/bin/corvel", "--Assistant"}, false},          // letter case counts
        {{"/bin/corvel", "--assistant=1"}, false},
        {{"/bin/corvel", "-assistant"}, false},
        {{"--assistant"}, false},                     // the program path never counts
        {{"/bin/corvel", "\xff--assistant"}, false},  // not valid UTF-8: cannot match
        {{"/bin/corvel", "--asistente\xff"}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(corvel::has_assistant_flag(c.args), c.expected) << ::testing::PrintToString(c.args);
    }
}

TEST(CommandArguments, BooleanMustBePresentAndBoolean) {
    EXPECT_EQ(
        corvel::read_bool_arg(json{{"enabled", true}}, "voice_set_keep_alive", "enabled").value_or(false),
        true);
    auto with_unknown_key =
        corvel::read_bool_arg(json{{"enabled", false}, {"extra", 1}}, "voice_set_keep_alive", "enabled");
    ASSERT_TRUE(with_unknown_key);
    EXPECT_FALSE(*with_unknown_key);
    for (const json& bad : {json::object(), json{{"enabled", nullptr}}, json{{"enabled", "true"}},
                            json{{"enabled", 1}}, json::array()}) {
        auto read = corvel::read_bool_arg(bad, "voice_set_keep_alive", "enabled");
        ASSERT_FALSE(read) << bad.dump();
        EXPECT_NE(read.error().message.find("`enabled`"), std::string::npos) << read.error().message;
        EXPECT_NE(read.error().message.find("`voice_set_keep_alive`"), std::string::npos)
            << read.error().message;
    }
    EXPECT_NE(corvel::read_bool_arg(json{{"enabled", "yes"}}, "c", "enabled").error().message.find("string"),
              std::string::npos);
}

TEST(CommandArguments, OptionalTextAcceptsStringNullAbsentAndNonObjects) {
    using Text = std::optional<std::string>;
    auto read = [](const json& args) {
        auto text = corvel::read_optional_text_arg(args, "voice_open_main", "section");
        EXPECT_TRUE(text) << args.dump();
        return text.value_or(Text("<error>"));
    };
    EXPECT_EQ(read(json{{"section", "  voz "}}), Text("  voz "));
    EXPECT_EQ(read(json{{"section", nullptr}}), Text());
    EXPECT_EQ(read(json::object()), Text());
    EXPECT_EQ(read(json::array()), Text());
    auto number = corvel::read_optional_text_arg(json{{"section", 3}}, "voice_open_main", "section");
    ASSERT_FALSE(number);
    EXPECT_NE(number.error().message.find("`section`"), std::string::npos);
}

}  // namespace
