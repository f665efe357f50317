#include "paths/path_commands.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using nlohmann::json;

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

json call(std::string_view command, const json& args) {
    auto answer = quelt::answer_path_command(command, args, test_inputs(), "/cwd");
    if (!answer) return "not answered";
    return *answer;
}

// The error text of a call that must fail with the given exception type.
template <class E>
std::string failure(std::string_view command, const json& args) {
    try {
        call(command, args);
    } catch (const E& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("wrong exception: ") + e.what();
    }
    return "no error";
}

}  // namespace

TEST(PathCommands, AnswerTheirArguments) {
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
    for (const char* name : {"sep", "delimiter", "", "resolveDirectory", "Basename"})
        EXPECT_EQ(call(name, {{"path", "/a"}}), "not answered") << name;
}

TEST(PathCommands, WrongArgumentTypesGiveClearErrors) {
    const std::tuple<const char*, json, const char*> cases[] = {
        {"basename", json::object(), R"(command basename: argument "path" must be a string)"},
        {"basename", {{"path", 3}}, R"(command basename: argument "path" must be a string)"},
        {"basename",
         {{"path", "a"}, {"ext", 1}},
         R"(command basename: argument "ext" must be a string or absent)"},
        {"dirname", {{"path", nullptr}}, R"(command dirname: argument "path" must be a string)"},
        {"extname", {{"path", json::array({"a"})}}, R"(command extname: argument "path" must be a string)"},
        {"is_absolute", {{"path", true}}, R"(command is_absolute: argument "path" must be a string)"},
        {"normalize", json::array(), R"(command normalize: argument "path" must be a string)"},
        {"join", {{"paths", "a/b"}}, R"(command join: argument "paths" must be an array of strings)"},
        {"join", {{"paths", {"a", 2}}}, R"(command join: argument "paths" must be an array of strings)"},
        {"resolve", json::object(), R"(command resolve: argument "paths" must be an array of strings)"},
        {"resolve_directory", json::object(),
         R"(command resolve_directory: argument "directory" must be a base directory)"},
        {"resolve_directory",
         {{"directory", 99}},
         R"(command resolve_directory: argument "directory" must be a base directory: )"
         R"(unknown base directory 99 (1 to 23))"},
        {"resolve_directory",
         {{"directory", "nowhere"}},
         R"(command resolve_directory: argument "directory" must be a base directory: )"
         R"(unknown base directory "nowhere")"},
        {"resolve_directory",
         {{"directory", 4}, {"path", 5}},
         R"(command resolve_directory: argument "path" must be a string or absent)"},
    };
    for (const auto& [command, args, text] : cases)
        EXPECT_EQ(failure<std::invalid_argument>(command, args), text) << command << args;
}

TEST(PathCommands, ResolveDirectoryRefusesPathsOutsideTheBase) {
    EXPECT_EQ(failure<std::runtime_error>("resolve_directory", {{"directory", "app_data"}, {"path", "../x"}}),
              R"(the path "../x" climbs out of the base directory)");
    EXPECT_EQ(failure<std::runtime_error>("resolve_directory", {{"directory", "app_data"}, {"path", "/etc"}}),
              R"(the path "/etc" must be relative to the base directory)");
    EXPECT_EQ(failure<std::runtime_error>("resolve_directory", {{"directory", "runtime"}}),
              "the runtime directory is not set (XDG_RUNTIME_DIR)");
}
