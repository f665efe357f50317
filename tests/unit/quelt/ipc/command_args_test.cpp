/*
 * Tests the argument readers in quelt::args. Each takes the arguments, a command name and a key,
 * and returns a Result holding either the value or an error whose message follows one pattern:
 * invalid argument "key" of command "cmd": expected X, found Y. The readers are wrapped as
 * functions that give "ok" or that message, so one table can check every reader against each kind
 * of bad value. A second test checks the values the readers return, and a third builds messages
 * through invalid and invalid_with directly.
 */
#include "quelt/command_args.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using nlohmann::json;

// One reader applied to the arguments, with its value or its refusal as text.
using Reader = std::function<std::string(const json& args)>;

// Collapses a Result to "ok" or its error message. The value itself is left to the second test.
template <class T>
std::string outcome(const quelt::Result<T>& read) {
    if (!read) return read.error().message;
    return "ok";
}

// Every reader reads key "k" of command "c", so the refusal texts differ only in what was expected
// and what was found.
const Reader string_reader = [](const json& a) { return outcome(quelt::args::required_string(a, "c", "k")); };
const Reader optional_reader = [](const json& a) {
    return outcome(quelt::args::optional_string(a, "c", "k"));
};
const Reader strings_reader = [](const json& a) {
    return outcome(quelt::args::required_strings(a, "c", "k"));
};
const Reader number_reader = [](const json& a) { return outcome(quelt::args::required_number(a, "c", "k")); };
const Reader bool_reader = [](const json& a) { return outcome(quelt::args::required_bool(a, "c", "k")); };
const Reader id_reader = [](const json& a) { return outcome(quelt::args::required_id(a, "c", "k")); };

// For example, refusal("a string", "null") gives: invalid argument "k" of command "c": expected a
// string, found null.
std::string refusal(std::string_view expected, std::string_view found) {
    return R"(invalid argument "k" of command "c": expected )" + std::string(expected) + ", found " +
           std::string(found);
}

}  // namespace

// The found part names the JSON kind: "nothing" for a missing key or for arguments that are not an
// object, and "a number" for any number, whether negative or fractional. The optional reader also
// accepts absence, null and the empty string. The strings reader names the kind of its bad
// element. The id reader accepts 0 up to the largest 64-bit value.
TEST(CommandArgs, EveryKindOfBadValueGetsTheOneText) {
    struct Case {
        const char* reader_name;
        Reader reader;
        json args;
        std::string expected;  // "ok" or the refusal
    };
    const Case cases[] = {
        {"string", string_reader, {{"k", "v"}}, "ok"},
        {"string", string_reader, json::object(), refusal("a string", "nothing")},
        {"string", string_reader, {{"k", nullptr}}, refusal("a string", "null")},
        {"string", string_reader, {{"k", false}}, refusal("a string", "a boolean")},
        {"string", string_reader, {{"k", 1}}, refusal("a string", "a number")},
        {"string", string_reader, {{"k", -1}}, refusal("a string", "a number")},
        {"string", string_reader, {{"k", 1.5}}, refusal("a string", "a number")},
        {"string", string_reader, {{"k", json::array()}}, refusal("a string", "an array")},
        {"string", string_reader, {{"k", json::object()}}, refusal("a string", "an object")},
        // Arguments that are not an object hold no key at all.
        {"string", string_reader, json::array({"k"}), refusal("a string", "nothing")},
        {"optional", optional_reader, json::object(), "ok"},
        {"optional", optional_reader, {{"k", nullptr}}, "ok"},
        {"optional", optional_reader, json::array(), "ok"},
        {"optional", optional_reader, {{"k", ""}}, "ok"},
        {"optional", optional_reader, {{"k", 0}}, refusal("a string or null", "a number")},
        {"optional", optional_reader, {{"k", true}}, refusal("a string or null", "a boolean")},
        {"strings", strings_reader, {{"k", json::array()}}, "ok"},
        {"strings", strings_reader, {{"k", {"a", "b"}}}, "ok"},
        {"strings", strings_reader, {{"k", "a"}}, refusal("an array of strings", "a string")},
        {"strings",
         strings_reader,
         {{"k", {"a", nullptr}}},
         refusal("an array of strings", "an array holding null")},
        {"strings",
         strings_reader,
         {{"k", {"a", {{"b", 1}}}}},
         refusal("an array of strings", "an array holding an object")},
        {"number", number_reader, {{"k", -1.5}}, "ok"},
        {"number", number_reader, {{"k", 18446744073709551615u}}, "ok"},
        {"number", number_reader, {{"k", "1"}}, refusal("a number", "a string")},
        {"number", number_reader, {{"k", nullptr}}, refusal("a number", "null")},
        {"bool", bool_reader, {{"k", false}}, "ok"},
        {"bool", bool_reader, json::object(), refusal("a boolean", "nothing")},
        {"bool", bool_reader, {{"k", nullptr}}, refusal("a boolean", "null")},
        {"bool", bool_reader, {{"k", "true"}}, refusal("a boolean", "a string")},
        {"bool", bool_reader, {{"k", 1}}, refusal("a boolean", "a number")},
        {"id", id_reader, {{"k", 0}}, "ok"},
        {"id", id_reader, {{"k", 18446744073709551615u}}, "ok"},
        {"id", id_reader, json::object(), refusal("a whole number of at least 0", "nothing")},
        {"id", id_reader, {{"k", "1"}}, refusal("a whole number of at least 0", "a string")},
        // A number of the wrong sort is shown, as its kind alone would not say what is wrong.
        {"id", id_reader, {{"k", -1}}, refusal("a whole number of at least 0", "-1")},
        {"id", id_reader, {{"k", 1.5}}, refusal("a whole number of at least 0", "1.5")},
    };
    // A failure message names the reader and the arguments it was given.
    for (const auto& c : cases) EXPECT_EQ(c.reader(c.args), c.expected) << c.reader_name << " " << c.args;
}

// The accepted values come back unchanged. Surrounding spaces are kept, null gives an empty
// optional, other keys are ignored, the integer -2 reads as the double -2.0, and 42 reads as an
// unsigned id.
TEST(CommandArgs, ReadersGiveTheValuesTheyAccept) {
    using Text = std::optional<std::string>;
    // If the read were refused, value_or would give "?", which fails the comparison.
    EXPECT_EQ(quelt::args::required_string({{"k", "  v "}}, "c", "k").value_or("?"), "  v ");
    EXPECT_EQ(quelt::args::optional_string({{"k", "v"}}, "c", "k").value_or(Text("?")), Text("v"));
    EXPECT_EQ(quelt::args::optional_string({{"k", nullptr}}, "c", "k").value_or(Text("?")), Text());
    EXPECT_EQ(
        quelt::args::required_strings({{"k", {"a", "b"}}}, "c", "k").value_or(std::vector<std::string>{}),
        (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(quelt::args::required_number({{"k", -2}}, "c", "k").value_or(0), -2.0);
    EXPECT_EQ(quelt::args::required_bool({{"k", true}, {"other", 1}}, "c", "k").value_or(false), true);
    EXPECT_EQ(quelt::args::required_id({{"k", 42}}, "c", "k").value_or(0), 42u);
}

// invalid_with puts the reader's own complaint after the usual start, in place of the expected and
// found parts. invalid takes the command, the key, the expected part and the found part, in that
// order.
TEST(CommandArgs, ARefusalWithTheReadersOwnComplaintKeepsTheSameStart) {
    EXPECT_EQ(
        quelt::args::invalid_with("voice_set_mascot_hit_rects", "rects", "missing field `x`").error().message,
        R"(invalid argument "rects" of command "voice_set_mascot_hit_rects": missing field `x`)");
    // Keys and commands are named as they came, quotes and all.
    EXPECT_EQ(
        quelt::args::invalid("a\"b", "buttons.ok", "a non-empty string", "an empty string").error().message,
        R"(invalid argument "buttons.ok" of command "a"b": expected a non-empty string, found an empty string)");
}
