/*
 * Maps named base directories to paths from inputs that can be injected: an environment lookup,
 * the home, the program's directory, the application identifier and the text of user-dirs.dirs.
 * current_directory_inputs fills these from the running process. base_directory_path then picks,
 * for each directory, an absolute XDG variable, a user-dirs entry or a fallback under home, adding
 * the identifier for the application's own directories. The enum's numbers 1 to 23 index kNames
 * from one, so kNames[i] must name value i + 1.
 */
#include "paths/base_directory.hpp"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "ipc/command_args.hpp"
#include "quelt/paths.hpp"
#include "quelt/user_database_home.hpp"

namespace quelt {

namespace {

constexpr std::array<std::string_view, 23> kNames = {
    "audio",   "cache",   "config",     "data", "local_data", "document", "download",       "picture",
    "public",  "video",   "resource",   "temp", "app_config", "app_data", "app_local_data", "app_cache",
    "app_log", "desktop", "executable", "font", "home",       "runtime",  "template",
};

// Drops underscores and hyphens and lowercases ASCII, so "App-Local-Data" and "applocaldata" both
// match "app_local_data".
std::string folded(std::string_view name) {
    std::string out;
    for (char c : name) {
        if (c == '_' || c == '-') continue;
        out += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    return out;
}

// An XDG variable counts only when it is set to an absolute path.
std::optional<std::string> absolute_var(const DirectoryInputs& in, const char* name) {
    if (!in.env) return std::nullopt;
    auto value = in.env(name);
    // A null lookup function, an unset or empty value, and a relative value all fall back.
    if (!value || value->empty() || value->front() != '/') return std::nullopt;
    return value;
}

// Needs no home: with home "/home/u" it gives "/home/u/.config", and with an empty home
// "/.config".
std::string xdg(const DirectoryInputs& in, const char* name, std::string_view fallback) {
    if (auto value = absolute_var(in, name)) return *value;
    return in.home + "/" + std::string(fallback);
}

[[nodiscard]] Result<std::string> need_home(const DirectoryInputs& in) {
    if (in.home.empty()) return fail("no home directory");
    return in.home;
}

[[nodiscard]] Result<std::string> user_dir(const DirectoryInputs& in, const char* key,
                                           BaseDirectory directory) {
    // Home is required even when the user-dirs entry is absolute.
    auto home = need_home(in);
    if (!home) return home;
    if (auto dir = user_dir_entry(in.user_dirs, key, in.home)) return *dir;
    // Of the user directories only desktop has a default; the others fail and name the missing
    // key.
    if (directory == BaseDirectory::desktop) return in.home + "/Desktop";
    return fail("the " + std::string(base_directory_name(directory)) + " directory is not set (no " + key +
                " in user-dirs.dirs)");
}

[[nodiscard]] Result<std::string> with_identifier(Result<std::string> base, const DirectoryInputs& in) {
    // Errors from the base pass through unchanged.
    if (!base) return base;
    if (in.identifier.empty()) return fail("the application has no identifier");
    return *base + "/" + in.identifier;
}

[[nodiscard]] Result<std::string> home_based(const DirectoryInputs& in, const char* var,
                                             std::string_view fallback) {
    // An absolute variable wins even when there is no home.
    if (auto value = absolute_var(in, var)) return *value;
    auto home = need_home(in);
    if (!home) return home;
    return *home + "/" + std::string(fallback);
}

}  // namespace

std::string_view base_directory_name(BaseDirectory directory) {
    // The subtraction is unsigned, so 0 wraps to the largest size_t and, like anything above 23,
    // gives "unknown".
    auto index = static_cast<std::size_t>(directory) - 1;
    return index < kNames.size() ? kNames[index] : std::string_view("unknown");
}

[[nodiscard]] Result<BaseDirectory> parse_base_directory(const nlohmann::json& value) {
    // Whole numbers must lie in 1 to 23; strings are compared after folding, so "Local-Data" finds
    // local_data.
    if (args::is_whole_number(value)) {
        auto number = value.get<std::uint64_t>();
        if (number >= 1 && number <= kNames.size()) return static_cast<BaseDirectory>(number);
        return fail("unknown base directory " + std::to_string(number) + " (1 to 23)");
    }
    if (value.is_string()) {
        std::string wanted = folded(value.get<std::string>());
        for (std::size_t i = 0; i < kNames.size(); ++i)
            if (folded(kNames[i]) == wanted) return static_cast<BaseDirectory>(i + 1);
        return fail("unknown base directory \"" + value.get<std::string>() + "\"");
    }
    return fail("a base directory is a number (1 to 23) or a name");
}

// Reads lines such as XDG_MUSIC_DIR="$HOME/Music". Leading blanks are skipped, and a backslash
// takes the next character as it is. A line with no closing quote is ignored.
std::optional<std::string> user_dir_entry(std::string_view user_dirs, std::string_view key,
                                          std::string_view home) {
    std::optional<std::string> found;
    std::size_t start = 0;
    while (start < user_dirs.size()) {
        std::size_t end = user_dirs.find('\n', start);
        if (end == std::string_view::npos) end = user_dirs.size();
        std::string_view line = user_dirs.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (!line.starts_with(key)) continue;
        std::string_view rest = line.substr(key.size());
        // Requiring `="` right after the key keeps a longer key with the same prefix from
        // matching.
        if (!rest.starts_with("=\"")) continue;
        rest.remove_prefix(2);
        std::string value;
        bool closed = false;
        for (std::size_t i = 0; i < rest.size(); ++i) {
            if (rest[i] == '\\' && i + 1 < rest.size()) {
                value += rest[++i];
            } else if (rest[i] == '"') {
                closed = true;
                break;
            } else {
                value += rest[i];
            }
        }
        if (!closed) continue;
        // With home "/home/u", "$HOME/Music" gives "/home/u/Music"; "$HOMEX" and relative values
        // are ignored.
        if (value.starts_with("$HOME") && (value.size() == 5 || value[5] == '/')) {
            found = std::string(home) + value.substr(5);
        } else if (value.starts_with("/")) {
            found = value;
        }
        // The last valid entry wins, as with a shell sourcing the file.
    }
    return found;
}

[[nodiscard]] Result<std::string> base_directory_path(BaseDirectory directory, const DirectoryInputs& in) {
    using D = BaseDirectory;
    // Lambdas, so that only the chosen case reads its variable.
    auto data = [&] { return home_based(in, "XDG_DATA_HOME", ".local/share"); };
    auto config = [&] { return home_based(in, "XDG_CONFIG_HOME", ".config"); };
    auto cache = [&] { return home_based(in, "XDG_CACHE_HOME", ".cache"); };
    switch (directory) {
        case D::audio:
            return user_dir(in, "XDG_MUSIC_DIR", directory);
        case D::cache:
            return cache();
        case D::config:
            return config();
        case D::data:
        // local_data shares data's path, as app_local_data shares app_data's.
        case D::local_data:
            return data();
        case D::document:
            return user_dir(in, "XDG_DOCUMENTS_DIR", directory);
        case D::download:
            return user_dir(in, "XDG_DOWNLOAD_DIR", directory);
        case D::picture:
            return user_dir(in, "XDG_PICTURES_DIR", directory);
        case D::public_share:
            return user_dir(in, "XDG_PUBLICSHARE_DIR", directory);
        case D::video:
            return user_dir(in, "XDG_VIDEOS_DIR", directory);
        case D::resource:
            if (in.executable_dir.empty()) return fail("the program's directory is unknown");
            return in.executable_dir;
        case D::temp: {
            // Needs no home: an absolute TMPDIR, else "/tmp".
            if (auto tmp = absolute_var(in, "TMPDIR")) return *tmp;
            return std::string("/tmp");
        }
        case D::app_config:
            return with_identifier(config(), in);
        case D::app_data:
        case D::app_local_data:
            return with_identifier(data(), in);
        case D::app_cache:
            return with_identifier(cache(), in);
        case D::app_log: {
            // Logs sit under the application's data directory, as in
            // "/home/u/.local/share/<identifier>/logs".
            auto dir = with_identifier(data(), in);
            if (!dir) return dir;
            return *dir + "/logs";
        }
        case D::desktop:
            return user_dir(in, "XDG_DESKTOP_DIR", directory);
        case D::executable:
            return home_based(in, "XDG_BIN_HOME", ".local/bin");
        case D::font: {
            auto dir = data();
            if (!dir) return dir;
            return *dir + "/fonts";
        }
        case D::home:
            return need_home(in);
        case D::runtime:
            if (auto runtime = absolute_var(in, "XDG_RUNTIME_DIR")) return *runtime;
            // No fallback path is guessed for the runtime directory.
            return fail("the runtime directory is not set (XDG_RUNTIME_DIR)");
        case D::template_dir:
            return user_dir(in, "XDG_TEMPLATES_DIR", directory);
    }
    // Reached only by a value that matches none of the cases.
    return fail("unknown base directory");
}

[[nodiscard]] Result<DirectoryInputs> current_directory_inputs(std::string identifier) {
    DirectoryInputs in;
    in.identifier = std::move(identifier);
    in.env = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
    // An empty HOME counts as unset; a failed or empty user database lookup leaves home empty, so
    // the directories that need it fail with "no home directory".
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        in.home = home;
    else
        in.home = quelt::user_database_home().value_or(std::nullopt).value_or(std::string());
    if (auto dir = executable_dir()) in.executable_dir = dir->string();
    // The user-dirs file is looked for under the same config directory that config() would give.
    std::string config = xdg(in, "XDG_CONFIG_HOME", ".config");
    std::ifstream file(config + "/user-dirs.dirs");
    // A missing or unreadable file leaves user_dirs empty, so user_dir falls back to its defaults.
    if (file) in.user_dirs.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return in;
}

}  // namespace quelt
