/*
 * Tests has_assistant_flag on argument vectors, and the framework's required_bool and
 * optional_string readers in the forms the voice commands use. Each failed read gives a message
 * that names the argument and the command, then says what was expected and what was found.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quelt/command_args.hpp"
#include "voice/voice_state.hpp"

namespace {

using nlohmann::json;

// The first element is skipped as the program path; a later element in any position matches when,
// after trimming, it equals --assistant or --asistente exactly.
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

// The voice commands read their arguments with the framework's readers; these are the rules they rely on.
TEST(CommandArguments, BooleanMustBePresentAndBoolean) {
    EXPECT_EQ(quelt::args::required_bool(json{{"enabled", true}}, "voice_set_keep_alive", "enabled")
                  .value_or(false),
              true);
    auto with_unknown_key =
        quelt::args::required_bool(json{{"enabled", false}, {"extra", 1}}, "voice_set_keep_alive", "enabled");
    ASSERT_TRUE(with_unknown_key);
    EXPECT_FALSE(*with_unknown_key);
    // A missing key and arguments that are not an object both report "nothing", while extra keys
    // are ignored, as the case above shows.
    const std::pair<json, const char*> bad[] = {
        {json::object(), "nothing"},
        {json{{"enabled", nullptr}}, "null"},
        {json{{"enabled", "true"}}, "a string"},
        {json{{"enabled", 1}}, "a number"},
        {json::array(), "nothing"},
    };
    for (const auto& [args, found] : bad) {
        auto read = quelt::args::required_bool(args, "voice_set_keep_alive", "enabled");
        ASSERT_FALSE(read) << args.dump();
        EXPECT_EQ(read.error().message,
                  std::string(
                      R"(invalid argument "enabled" of command "voice_set_keep_alive": expected a boolean, )"
                      "found ") +
                      found);
    }
}

// A string comes back unchanged, spaces included; null, a missing key and non-object arguments all
// give an empty optional, while a number is an error.
TEST(CommandArguments, OptionalTextAcceptsStringNullAbsentAndNonObjects) {
    using Text = std::optional<std::string>;
    auto read = [](const json& args) {
        auto text = quelt::args::optional_string(args, "voice_open_main", "section");
        EXPECT_TRUE(text) << args.dump();
        // A failed read returns "<error>", so the comparison after it also fails and names the
        // input.
        return text.value_or(Text("<error>"));
    };
    EXPECT_EQ(read(json{{"section", "  voz "}}), Text("  voz "));
    EXPECT_EQ(read(json{{"section", nullptr}}), Text());
    EXPECT_EQ(read(json::object()), Text());
    EXPECT_EQ(read(json::array()), Text());
    auto number = quelt::args::optional_string(json{{"section", 3}}, "voice_open_main", "section");
    ASSERT_FALSE(number);
    EXPECT_EQ(
        number.error().message,
        R"(invalid argument "section" of command "voice_open_main": expected a string or null, found a number)");
}

}  // namespace
