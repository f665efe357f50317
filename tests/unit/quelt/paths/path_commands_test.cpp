/*
 * Tests answer_path_command, which maps a command name and its JSON arguments to a path answer.
 * Its result has three outcomes: an error with a message, an empty optional when the name is not
 * one of its commands, or the JSON answer. call folds those into one JSON value so the tables can
 * compare them. The fixed inputs set only XDG_DATA_HOME, the home and the executable directory,
 * and "/cwd" is the working directory that resolve starts from.
 */
#include "paths/path_commands.hpp"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

// Only XDG_DATA_HOME is known, as "/data", so app_data resolves to /data/com.example.
quelt::DirectoryInputs test_inputs() {
    quelt::DirectoryInputs in;
    in.identifier = "com.example";
    in.env = [](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "XDG_DATA_HOME") return "/data";
        return std::nullopt;
    };
    in.home = "/home/u";
    in.executable_dir = "/opt/app";
    return in;
}

// The first dereference unwraps the expected, the second the optional. An error becomes "error: "
// plus its message, and a name the dispatcher does not handle becomes "not answered".
json call(std::string_view command, const json& args) {
    auto answer = quelt::answer_path_command(command, args, test_inputs(), "/cwd");
    if (!answer) return "error: " + answer.error().message;
    if (!*answer) return "not answered";
    return **answer;
}

// The error text of a call that must fail.
std::string failure(std::string_view command, const json& args) {
    // Both an answer and a non-answer count as "no error", so a case that wrongly succeeds shows
    // that text rather than reading error() from a value.
    auto answer = quelt::answer_path_command(command, args, test_inputs(), "/cwd");
    return answer ? "no error" : answer.error().message;
}

}  // namespace

TEST(PathCommands, AnswerTheirArguments) {
    // ext may be null, which means no suffix is cut. join of an empty list gives ".". resolve
    // starts from "/cwd" but restarts at an absolute segment. resolve_directory accepts 14 as
    // app_data, and a null path gives the base directory itself.
    const std::tuple<const char*, json, json> cases[] = {
        {"basename", {{"path", "/a/b.txt"}}, "b.txt"},
        {"basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}}, "b"},
        {"basename", {{"path", "/a/b.txt"}, {"ext", nullptr}}, "b.txt"},
        {"dirname", {{"path", "/a/b.txt"}}, "/a"},
        {"extname", {{"path", "/a/b.txt"}}, ".txt"},
        {"is_absolute", {{"path", "/a"}}, true},
        {"is_absolute", {{"path", "a"}}, false},
        {"normalize", {{"path", "/a/./b/../c"}}, "/a/c"},
        {"join", {{"paths", {"a", "b", "../c"}}}, "a/c"},
        {"join", {{"paths", json::array()}}, "."},
        {"resolve", {{"paths", {"x", "y"}}}, "/cwd/x/y"},
        {"resolve", {{"paths", {"x", "/y"}}}, "/y"},
        {"resolve_directory", {{"directory", 14}}, "/data/com.example"},
        {"resolve_directory",
         {{"directory", "AppData"}, {"path", "db/x.sqlite"}},
         "/data/com.example/db/x.sqlite"},
        {"resolve_directory", {{"directory", "resource"}, {"path", nullptr}}, "/opt/app"},
        {"resolve_directory", {{"directory", "home"}, {"path", "a/../b"}}, "/home/u/b"},
    };
    for (const auto& [command, args, expected] : cases)
        EXPECT_EQ(call(command, args), expected) << command << args;
}

TEST(PathCommands, OtherNamesAreNotAnswered) {
    // Names must match exactly and are case-sensitive. camelCase and capitalised spellings, the
    // empty string, and other path names such as sep and delimiter all come back unanswered.
    for (const char* name : {"sep", "delimiter", "", "resolveDirectory", "Basename"})
        EXPECT_EQ(call(name, {{"path", "/a"}}), "not answered") << name;
}

// Each message names the argument, the command, the expected type and what was found. A missing
// key reports "nothing", and so does every key when the arguments are an array rather than an
// object. An array holding a wrong element reports that element's type.
TEST(PathCommands, WrongArgumentTypesGiveClearErrors) {
    const std::string directory =
        R"(invalid argument "directory" of command "resolve_directory": expected a base directory )"
        R"((a number from 1 to 23 or a name), found )";
    // A bad directory value is echoed in JSON form after "found", so 99 appears bare and "nowhere"
    // appears quoted; an object is named as a type.
    const std::tuple<const char*, json, std::string> cases[] = {
        {"basename", json::object(),
         R"(invalid argument "path" of command "basename": expected a string, found nothing)"},
        {"basename",
         {{"path", 3}},
         R"(invalid argument "path" of command "basename": expected a string, found a number)"},
        {"basename",
         {{"path", "a"}, {"ext", 1}},
         R"(invalid argument "ext" of command "basename": expected a string or null, found a number)"},
        {"dirname",
         {{"path", nullptr}},
         R"(invalid argument "path" of command "dirname": expected a string, found null)"},
        {"extname",
         {{"path", json::array({"a"})}},
         R"(invalid argument "path" of command "extname": expected a string, found an array)"},
        {"is_absolute",
         {{"path", true}},
         R"(invalid argument "path" of command "is_absolute": expected a string, found a boolean)"},
        {"normalize", json::array(),
         R"(invalid argument "path" of command "normalize": expected a string, found nothing)"},
        {"join",
         {{"paths", "a/b"}},
         R"(invalid argument "paths" of command "join": expected an array of strings, found a string)"},
        {"join",
         {{"paths", {"a", 2}}},
         R"(invalid argument "paths" of command "join": expected an array of strings, found an array holding a number)"},
        {"resolve", json::object(),
         R"(invalid argument "paths" of command "resolve": expected an array of strings, found nothing)"},
        {"resolve_directory", json::object(), directory + "nothing"},
        {"resolve_directory", {{"directory", 99}}, directory + "99"},
        {"resolve_directory", {{"directory", "nowhere"}}, directory + R"("nowhere")"},
        {"resolve_directory", {{"directory", {{"a", 1}}}}, directory + "an object"},
        {"resolve_directory",
         {{"directory", 4}, {"path", 5}},
         R"(invalid argument "path" of command "resolve_directory": expected a string or null, found a number)"},
    };
    for (const auto& [command, args, text] : cases)
        EXPECT_EQ(failure(command, args), text) << command << args;
}

// Failures from resolving the path itself carry no "invalid argument" prefix: climbing out, an
// absolute path, and an unset runtime directory.
TEST(PathCommands, ResolveDirectoryRefusesPathsOutsideTheBase) {
    EXPECT_EQ(failure("resolve_directory", {{"directory", "app_data"}, {"path", "../x"}}),
              R"(the path "../x" climbs out of the base directory)");
    EXPECT_EQ(failure("resolve_directory", {{"directory", "app_data"}, {"path", "/etc"}}),
              R"(the path "/etc" must be relative to the base directory)");
    EXPECT_EQ(failure("resolve_directory", {{"directory", "runtime"}}),
              "the runtime directory is not set (XDG_RUNTIME_DIR)");
}
