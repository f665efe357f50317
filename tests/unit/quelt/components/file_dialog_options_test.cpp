// The file dialogs' arguments as pages send them ("open", "save"): what is read, every refusal's text, the
// bounds that refuse a long list before reading it, the filters' patterns and the shape of the answer.
#include "components/file_dialog_options.hpp"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using quelt::detail::FileDialogMode;
using quelt::detail::FileDialogOptions;

// Returns "accepted" when reading succeeds. A case that should have been refused then fails the
// comparison with a readable word, instead of calling error() on a success.
std::string refusal(const json& args, std::string_view command) {
    auto options = quelt::detail::file_dialog_options_from_args(args, command);
    return options ? "accepted" : options.error().message;
}

// Mixed case, a two-part extension and "*" are all accepted and read back unchanged, as checked
// after the case loop.
json images_filter() { return {{"name", "Imágenes"}, {"extensions", {"png", "JPG", "tar.gz", "*"}}}; }

}  // namespace

// file_dialog_title picks the title from mode and multiple: "Open File", "Open Files", "Open
// Folder", "Open Folders" or "Save File". Null arguments and null members read the same as absent
// ones.
TEST(FileDialogOptions, ReadsWhatEachCommandTakes) {
    struct Case {
        const char* command;
        json args;
        FileDialogMode mode;
        bool multiple;
        const char* title;
        const char* default_path;
        std::size_t filters;
    };
    // An empty defaultPath is accepted for open and read as no path, while a relative one such as
    // "a.txt" is refused in the next test.
    const Case cases[] = {
        {"open", json::object(), FileDialogMode::open_files, false, "Open File", "", 0},
        {"open", nullptr, FileDialogMode::open_files, false, "Open File", "", 0},
        {"open",
         {{"title", nullptr},
          {"defaultPath", nullptr},
          {"directory", nullptr},
          {"multiple", nullptr},
          {"filters", nullptr}},
         FileDialogMode::open_files,
         false,
         "Open File",
         "",
         0},
        {"open",
         {{"title", "Adjuntar"},
          {"multiple", true},
          {"defaultPath", "/home/ana/informe.pdf"},
          {"filters", {images_filter(), {{"name", "PDF"}, {"extensions", {"pdf"}}}}}},
         FileDialogMode::open_files,
         true,
         "Adjuntar",
         "/home/ana/informe.pdf",
         2},
        {"open",
         {{"defaultPath", ""}, {"multiple", true}},
         FileDialogMode::open_files,
         true,
         "Open Files",
         "",
         0},
        {"open",
         {{"directory", true}, {"defaultPath", "/srv"}},
         FileDialogMode::open_directories,
         false,
         "Open Folder",
         "/srv",
         0},
        // Patterns would hide directories whose names do not match them: a directory chooser has none.
        {"open",
         {{"directory", true}, {"multiple", true}, {"filters", {images_filter()}}},
         FileDialogMode::open_directories,
         true,
         "Open Folders",
         "",
         0},
        {"save",
         {{"defaultPath", "informe.txt"}},
         FileDialogMode::save,
         false,
         "Save File",
         "informe.txt",
         0},
        // "directory" and "multiple" belong to "open"; "save" does not read them.
        {"save",
         {{"defaultPath", "/tmp/a b/ñ.txt"},
          {"multiple", true},
          {"directory", "yes"},
          {"filters", {images_filter()}}},
         FileDialogMode::save,
         false,
         "Save File",
         "/tmp/a b/ñ.txt",
         1},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE labels any failure with the command and the dumped arguments of its case.
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        auto options = quelt::detail::file_dialog_options_from_args(c.args, c.command);
        // When a case that should be read is refused, its refusal text is printed.
        ASSERT_TRUE(options) << options.error().message;
        EXPECT_EQ(options->mode, c.mode);
        EXPECT_EQ(options->multiple, c.multiple);
        EXPECT_EQ(quelt::detail::file_dialog_title(*options), c.title);
        EXPECT_EQ(options->default_path, c.default_path);
        // Counted after reading, so a directory chooser reports 0 even when filters were given.
        EXPECT_EQ(options->filters.size(), c.filters);
    }
    auto read = quelt::detail::file_dialog_options_from_args({{"filters", {images_filter()}}}, "open");
    ASSERT_TRUE(read);
    // The filter name keeps its non-ASCII letter exactly as given.
    EXPECT_EQ(read->filters[0].name, "Imágenes");
    EXPECT_EQ(read->filters[0].extensions, (std::vector<std::string>{"png", "JPG", "tar.gz", "*"}));
}

// Each refusal names the argument by its path, such as "filters[1].name", and names the command.
// It ends with what was found: its type, its size, or its value in quotes when short.
TEST(FileDialogOptions, RefusesBadArgumentsNamingTheFirst) {
    // 5000 bytes is far above both the 1024-byte title limit and the 32-character extension limit.
    const std::string many(5000, 'x');
    // A slash plus 4096 letters is 4097 bytes, one over the path limit. Being absolute, only its
    // length is wrong.
    const std::string long_path = "/" + std::string(4096, 'a');
    json filters_of_numbers = json::array();
    // 33 filters is one over the limit of 32. If elements were read first, the numbers would
    // instead be refused as filters[0].
    for (int i = 0; i < 33; ++i) filters_of_numbers.push_back(i);
    json extensions_of_numbers = json::array();
    // 65 extensions is one over the limit of 64, again so the count is refused before any element
    // is read.
    for (int i = 0; i < 65; ++i) extensions_of_numbers.push_back(i);
    // The shared head of every extension refusal. A leading dot, "*.png", brackets and an empty
    // string are all refused, and each case appends what it found.
    const std::string ext_expected =
        "expected an extension without its dot (\"png\", \"tar.gz\"): at most 32 letters, digits, \"_\", "
        "\"-\", \"+\" and inner \".\", or \"*\" for every file, found ";
    struct Case {
        const char* command;
        json args;
        std::string text;
    };
    // open needs an absolute path, while save also takes a bare file name but refuses a directory
    // part or "..". The NUL path is built with an explicit length of 8 so the byte after the NUL
    // stays in the string, and its refusal describes it instead of quoting it.
    const Case cases[] = {
        {"open",
         {{"title", 3}},
         "invalid argument \"title\" of command \"open\": expected a string of at most 1024 bytes or null, "
         "found a number"},
        {"open",
         {{"title", many}},
         "invalid argument \"title\" of command \"open\": expected a string of at most 1024 bytes or null, "
         "found a string of 5000 bytes"},
        {"open",
         {{"defaultPath", "docs/a.txt"}},
         "invalid argument \"defaultPath\" of command \"open\": expected an absolute path of at most 4096 "
         "bytes, found \"docs/a.txt\""},
        {"open",
         {{"defaultPath", "a.txt"}},
         "invalid argument \"defaultPath\" of command \"open\": expected an absolute path of at most 4096 "
         "bytes, found \"a.txt\""},
        {"save",
         {{"defaultPath", "docs/a.txt"}},
         "invalid argument \"defaultPath\" of command \"save\": expected an absolute path or a file name, of "
         "at most 4096 bytes, found \"docs/a.txt\""},
        {"save",
         {{"defaultPath", ".."}},
         "invalid argument \"defaultPath\" of command \"save\": expected an absolute path or a file name, of "
         "at most 4096 bytes, found \"..\""},
        {"save",
         {{"defaultPath", std::string("/tmp/a\0b", 8)}},
         "invalid argument \"defaultPath\" of command \"save\": expected an absolute path or a file name, of "
         "at most 4096 bytes, found a string holding a NUL character"},
        {"open",
         {{"defaultPath", long_path}},
         "invalid argument \"defaultPath\" of command \"open\": expected an absolute path of at most 4096 "
         "bytes, found a string of 4097 bytes"},
        {"open",
         {{"defaultPath", json::array()}},
         "invalid argument \"defaultPath\" of command \"open\": expected an absolute path of at most 4096 "
         "bytes, found an array"},
        {"open",
         {{"directory", "yes"}},
         "invalid argument \"directory\" of command \"open\": expected a boolean or null, found a string"},
        {"open",
         {{"multiple", 1}},
         "invalid argument \"multiple\" of command \"open\": expected a boolean or null, found a number"},
        {"save",
         {{"filters", {{"name", "x"}}}},
         "invalid argument \"filters\" of command \"save\": expected an array of at most 32 filters or null, "
         "found an object"},
        // Measured before a single filter is read: the numbers are never looked at.
        {"open",
         {{"filters", filters_of_numbers}},
         "invalid argument \"filters\" of command \"open\": expected an array of at most 32 filters or null, "
         "found an array of 33"},
        {"open",
         {{"filters", {"png"}}},
         "invalid argument \"filters[0]\" of command \"open\": expected a filter {\"name\", \"extensions\"}, "
         "found a string"},
        {"open",
         {{"filters", {images_filter(), {{"extensions", {"txt"}}}}}},
         "invalid argument \"filters[1].name\" of command \"open\": expected a non-empty string of at most "
         "1024 bytes, found nothing"},
        {"open",
         {{"filters", {{{"name", ""}, {"extensions", {"txt"}}}}}},
         "invalid argument \"filters[0].name\" of command \"open\": expected a non-empty string of at most "
         "1024 bytes, found an empty string"},
        {"open",
         {{"filters", {{{"name", "T"}, {"extensions", "txt"}}}}},
         "invalid argument \"filters[0].extensions\" of command \"open\": expected an array of 1 to 64 "
         "extensions, found a string"},
        {"open",
         {{"filters", {{{"name", "T"}, {"extensions", json::array()}}}}},
         "invalid argument \"filters[0].extensions\" of command \"open\": expected an array of 1 to 64 "
         "extensions, found an empty array"},
        {"open",
         {{"filters", {{{"name", "T"}, {"extensions", extensions_of_numbers}}}}},
         "invalid argument \"filters[0].extensions\" of command \"open\": expected an array of 1 to 64 "
         "extensions, found an array of 65"},
        {"open",
         {{"filters", {{{"name", "T"}, {"extensions", {"txt", ".png"}}}}}},
         "invalid argument \"filters[0].extensions[1]\" of command \"open\": " + ext_expected + "\".png\""},
        {"open",
         {{"filters", {{{"name", "T"}, {"extensions", {"*.png"}}}}}},
         "invalid argument \"filters[0].extensions[0]\" of command \"open\": " + ext_expected + "\"*.png\""},
        {"open",
         {{"filters", {{{"name", "T"}, {"extensions", {"p[ng]"}}}}}},
         "invalid argument \"filters[0].extensions[0]\" of command \"open\": " + ext_expected + "\"p[ng]\""},
        {"open",
         {{"filters", {{{"name", "T"}, {"extensions", {""}}}}}},
         "invalid argument \"filters[0].extensions[0]\" of command \"open\": " + ext_expected + "\"\""},
        {"open",
         {{"filters", {{{"name", "T"}, {"extensions", {many}}}}}},
         "invalid argument \"filters[0].extensions[0]\" of command \"open\": " + ext_expected +
             "a string of 5000 bytes"},
        {"open",
         {{"filters", {{{"name", "T"}, {"extensions", {nullptr}}}}}},
         "invalid argument \"filters[0].extensions[0]\" of command \"open\": " + ext_expected + "null"},
    };
    for (const auto& c : cases) {
        // The dump is cut to 200 characters so the 5000-byte cases do not flood the trace.
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump().substr(0, 200));
        EXPECT_EQ(refusal(c.args, c.command), c.text);
    }
}

// Each letter becomes a bracket of its lower and upper case, any other character is kept, and "*."
// goes in front; "*" alone stays "*". Example: "mp3" gives "*.[mM][pP]3" and "c++" gives
// "*.[cC]++".
TEST(FileDialogOptions, FilterPatternsMatchAnyLetterCase) {
    const std::pair<const char*, const char*> cases[] = {
        {"png", "*.[pP][nN][gG]"}, {"JPG", "*.[jJ][pP][gG]"}, {"tar.gz", "*.[tT][aA][rR].[gG][zZ]"},
        {"c++", "*.[cC]++"},       {"mp3", "*.[mM][pP]3"},    {"*", "*"},
    };
    for (const auto& [extension, pattern] : cases)
        EXPECT_EQ(quelt::detail::extension_pattern(extension), pattern);
}

// No selection, or an empty list from a multiple-choice dialog, answers null. Otherwise a
// single-choice dialog answers one path as a string, and a multiple-choice one answers the whole
// list as an array.
TEST(FileDialogOptions, AnswersNullOnePathOrAList) {
    using quelt::detail::file_dialog_answer;
    const std::vector<std::string> two = {"/tmp/a.txt", "/tmp/ñ b.txt"};
    EXPECT_EQ(file_dialog_answer(std::nullopt, false).value(), json());
    EXPECT_EQ(file_dialog_answer(std::nullopt, true).value(), json());
    EXPECT_EQ(file_dialog_answer(std::vector<std::string>{}, true).value(), json());
    // With multiple false, only the first of the two paths is given.
    EXPECT_EQ(file_dialog_answer(two, false).value(), json("/tmp/a.txt"));
    EXPECT_EQ(file_dialog_answer(two, true).value(), json(two));
    // A name in another encoding: refused with a readable text rather than handed on with its bytes replaced.
    auto refused = file_dialog_answer(std::vector<std::string>{"/tmp/caf\xe9.txt"}, false);
    ASSERT_FALSE(refused);
    // The lone \xe9 byte is not valid UTF-8. The expected text shows it replaced, so the refusal
    // message itself stays valid UTF-8.
    EXPECT_EQ(refused.error().message,
              "the chosen path \"/tmp/caf\xef\xbf\xbd.txt\" is not valid UTF-8, so the page cannot be given "
              "it intact");
}
