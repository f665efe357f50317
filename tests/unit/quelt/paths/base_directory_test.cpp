/*
 * Tests how base-directory values are parsed, which path each directory maps to, and how relative
 * paths resolve inside one. All of it runs on fixed DirectoryInputs rather than the real process
 * environment. The helper inputs builds them from a map-backed variable lookup, a fixed home,
 * executable directory and identifier, and optional user-dirs.dirs text. path_of flattens each
 * expected-like result into one string, so an expected error can sit in the same table as an
 * expected path.
 */
#include "paths/base_directory.hpp"

#include <gtest/gtest.h>

#include <map>

#include "paths/path_commands.hpp"

using quelt::BaseDirectory;

namespace {

// The lambda takes ownership of the map by moving it in, so the returned inputs stay valid on
// their own. A name missing from the map reads as unset (nullopt). An entry whose value is empty
// is still returned as set, leaving base_directory_path to decide what it means.
quelt::DirectoryInputs inputs(std::map<std::string, std::string> env, std::string user_dirs = {}) {
    quelt::DirectoryInputs in;
    in.identifier = "com.example";
    in.env = [env = std::move(env)](const char* name) -> std::optional<std::string> {
        auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
    };
    in.home = "/home/u";
    in.executable_dir = "/opt/app";
    in.user_dirs = std::move(user_dirs);
    return in;
}

// Gives the path on success, else "error: " followed by the message, so both outcomes can be
// checked with one EXPECT_EQ against a string.
std::string path_of(BaseDirectory d, const quelt::DirectoryInputs& in) {
    auto path = quelt::base_directory_path(d, in);
    return path ? *path : "error: " + path.error().message;
}

}  // namespace

// A directory can be chosen by number or by name. Names are accepted in snake_case, camelCase,
// PascalCase, kebab-case and upper case, and some have short forms such as "public" and
// "template".
TEST(BaseDirectory, ParsesNumbersAndNamesInAnyCase) {
    const std::pair<nlohmann::json, BaseDirectory> cases[] = {
        {1, BaseDirectory::audio},
        {14, BaseDirectory::app_data},
        {23, BaseDirectory::template_dir},
        {"app_data", BaseDirectory::app_data},
        {"AppData", BaseDirectory::app_data},
        {"appLocalData", BaseDirectory::app_local_data},
        {"app-log", BaseDirectory::app_log},
        {"HOME", BaseDirectory::home},
        {"public", BaseDirectory::public_share},
        {"template", BaseDirectory::template_dir},
        {"Resource", BaseDirectory::resource},
    };
    for (const auto& [value, expected] : cases) {
        auto parsed = quelt::parse_base_directory(value);
        ASSERT_TRUE(parsed) << value << ": " << parsed.error().message;
        EXPECT_EQ(*parsed, expected) << value;
    }
    // Casting each integer from 1 to 23 to the enum and parsing its name back checks the round
    // trip name → value for every number the parser accepts.
    for (int n = 1; n <= 23; ++n) {
        auto d = static_cast<BaseDirectory>(n);
        EXPECT_EQ(quelt::parse_base_directory(std::string(quelt::base_directory_name(d))), d);
    }
}

// Refused inputs include numbers just outside the range on both sides (0, 24, -1), a non-integer
// number, the empty string, a name with extra letters, a name with a space, and the other JSON
// types: null, boolean, array and object.
TEST(BaseDirectory, RefusesWhatIsNoBaseDirectory) {
    const nlohmann::json bad[] = {0,
                                  24,
                                  -1,
                                  1.5,
                                  "",
                                  "appdatax",
                                  "app data",
                                  nullptr,
                                  true,
                                  nlohmann::json::array({1}),
                                  nlohmann::json::object()};
    for (const auto& value : bad) EXPECT_FALSE(quelt::parse_base_directory(value)) << value;
}

// Three input sets are compared: no variables at all, every relevant variable set to an absolute
// path, and relative or empty values. The relative and empty ones must fall back to the defaults
// under the home.
TEST(BaseDirectory, FollowsXdgVariablesAndTheirDefaults) {
    auto defaults = inputs({});
    auto set = inputs({{"XDG_DATA_HOME", "/d"},
                       {"XDG_CONFIG_HOME", "/c"},
                       {"XDG_CACHE_HOME", "/k"},
                       {"XDG_RUNTIME_DIR", "/run/u"},
                       {"TMPDIR", "/scratch"},
                       {"XDG_BIN_HOME", "/bin2"}});
    // Relative values do not count, by the base-directory convention.
    auto relative = inputs({{"XDG_DATA_HOME", "d"}, {"XDG_CONFIG_HOME", ""}, {"TMPDIR", "tmp"}});
    struct Case {
        BaseDirectory directory;
        const char* with_defaults;
        const char* with_variables;
    };
    // Each row gives the directory, its path with no variables set, and its path with the
    // variables set. App directories append the identifier, and app_log adds "logs" beneath app
    // data. Resource follows executable_dir whatever the variables say. Runtime has no default, so
    // with XDG_RUNTIME_DIR unset it yields an error instead of a path.
    const Case cases[] = {
        {BaseDirectory::data, "/home/u/.local/share", "/d"},
        {BaseDirectory::local_data, "/home/u/.local/share", "/d"},
        {BaseDirectory::config, "/home/u/.config", "/c"},
        {BaseDirectory::cache, "/home/u/.cache", "/k"},
        {BaseDirectory::app_data, "/home/u/.local/share/com.example", "/d/com.example"},
        {BaseDirectory::app_local_data, "/home/u/.local/share/com.example", "/d/com.example"},
        {BaseDirectory::app_config, "/home/u/.config/com.example", "/c/com.example"},
        {BaseDirectory::app_cache, "/home/u/.cache/com.example", "/k/com.example"},
        {BaseDirectory::app_log, "/home/u/.local/share/com.example/logs", "/d/com.example/logs"},
        {BaseDirectory::font, "/home/u/.local/share/fonts", "/d/fonts"},
        {BaseDirectory::executable, "/home/u/.local/bin", "/bin2"},
        {BaseDirectory::home, "/home/u", "/home/u"},
        {BaseDirectory::resource, "/opt/app", "/opt/app"},
        {BaseDirectory::temp, "/tmp", "/scratch"},
        {BaseDirectory::runtime, "error: the runtime directory is not set (XDG_RUNTIME_DIR)", "/run/u"},
        {BaseDirectory::desktop, "/home/u/Desktop", "/home/u/Desktop"},
    };
    // SCOPED_TRACE labels each failure with the directory's name, because both expectations look
    // the same in every iteration.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(quelt::base_directory_name(c.directory)));
        EXPECT_EQ(path_of(c.directory, defaults), c.with_defaults);
        EXPECT_EQ(path_of(c.directory, set), c.with_variables);
    }
    // In the relative set, "d" and "tmp" are relative and XDG_CONFIG_HOME is empty, so all three
    // lookups land on their defaults.
    EXPECT_EQ(path_of(BaseDirectory::app_data, relative), "/home/u/.local/share/com.example");
    EXPECT_EQ(path_of(BaseDirectory::config, relative), "/home/u/.config");
    EXPECT_EQ(path_of(BaseDirectory::temp, relative), "/tmp");
}

TEST(BaseDirectory, UserDirectoriesComeFromUserDirsDirs) {
    // The file exercises several things. A comment line is skipped. A "$HOME/" prefix expands to
    // the home. An absolute value is kept. A backslash-escaped quote is unescaped. Leading spaces
    // before a key are allowed. An unquoted relative value is refused. "$HOMEVIDEOS" is refused,
    // since it has no "$HOME/" prefix and is not absolute.
    const std::string file =
        "# written by xdg-user-dirs-update\n"
        "XDG_DESKTOP_DIR=\"$HOME/Escritorio\"\n"
        "XDG_DOWNLOAD_DIR=\"$HOME/Descargas\"\n"
        "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n"
        "XDG_MUSIC_DIR=\"$HOME/M\\\"usic\"\n"
        "XDG_PICTURES_DIR=relative/unquoted\n"
        "XDG_VIDEOS_DIR=\"$HOMEVIDEOS\"\n"
        "  XDG_PUBLICSHARE_DIR=\"$HOME/Public\"\n"
        "XDG_TEMPLATES_DIR=\"$HOME/first\"\n"
        "XDG_TEMPLATES_DIR=\"$HOME/second\"\n";
    auto in = inputs({}, file);
    EXPECT_EQ(path_of(BaseDirectory::desktop, in), "/home/u/Escritorio");
    EXPECT_EQ(path_of(BaseDirectory::download, in), "/home/u/Descargas");
    EXPECT_EQ(path_of(BaseDirectory::document, in), "/srv/docs");
    EXPECT_EQ(path_of(BaseDirectory::audio, in), "/home/u/M\"usic");
    EXPECT_EQ(path_of(BaseDirectory::public_share, in), "/home/u/Public");
    // XDG_TEMPLATES_DIR appears twice; the later line wins.
    EXPECT_EQ(path_of(BaseDirectory::template_dir, in), "/home/u/second");
    EXPECT_EQ(path_of(BaseDirectory::picture, in),
              "error: the picture directory is not set (no XDG_PICTURES_DIR in user-dirs.dirs)");
    EXPECT_EQ(path_of(BaseDirectory::video, in),
              "error: the video directory is not set (no XDG_VIDEOS_DIR in user-dirs.dirs)");
    // Without the file only the desktop has a fallback.
    auto none = inputs({});
    // Only desktop has a default, ~/Desktop, when the file is absent. For download, only the
    // "error: " prefix is checked, so the wording of that message is left free.
    EXPECT_EQ(path_of(BaseDirectory::desktop, none), "/home/u/Desktop");
    EXPECT_NE(path_of(BaseDirectory::download, none).find("error: "), std::string::npos);
}

// Relative paths are normalised and joined to app_data. "" and "." give the base itself, and
// doubled or trailing slashes collapse. "a/../b" stays inside the base. "a/../../com.example2"
// normalises to "../com.example2" and is refused, even though it names a sibling whose name starts
// with the identifier. An absolute path is refused with a different message.
TEST(BaseDirectory, ResolvingInsideRefusesAbsoluteAndClimbingPaths) {
    auto in = inputs({{"XDG_DATA_HOME", "/d"}});
    const std::pair<const char*, const char*> cases[] = {
        {"", "/d/com.example"},
        {".", "/d/com.example"},
        {"logs/today.txt", "/d/com.example/logs/today.txt"},
        {"a/../b", "/d/com.example/b"},
        {"a//b/", "/d/com.example/a/b"},
        {"..", "error: the path \"..\" climbs out of the base directory"},
        {"a/../../com.example2", "error: the path \"a/../../com.example2\" climbs out of the base directory"},
        {"/etc/passwd", "error: the path \"/etc/passwd\" must be relative to the base directory"},
    };
    for (auto [relative, expected] : cases) {
        auto resolved = quelt::resolve_in_directory(BaseDirectory::app_data, relative, in);
        EXPECT_EQ(resolved ? *resolved : "error: " + resolved.error().message, expected) << relative;
    }
}
