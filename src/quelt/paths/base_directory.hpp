#pragma once
// The named base directories a page may resolve paths against ("plugin:path|resolve_directory"), and where
// each one is on Linux (the XDG base-directory and user-directory conventions).
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "quelt/error.hpp"

namespace quelt {

// Pages name a directory by this number or by its name (below).
enum class BaseDirectory {
    audio = 1,
    cache,
    config,
    data,
    local_data,
    document,
    download,
    picture,
    public_share,
    video,
    resource,
    temp,
    app_config,
    app_data,
    app_local_data,
    app_cache,
    app_log,
    desktop,
    executable,
    font,
    home,
    runtime,
    template_dir,
};

// "audio", "cache", "config", "data", "local_data", "document", "download", "picture", "public", "video",
// "resource", "temp", "app_config", "app_data", "app_local_data", "app_cache", "app_log", "desktop",
// "executable", "font", "home", "runtime", "template".
std::string_view base_directory_name(BaseDirectory directory);

// A number 1..23, or a name in any letter case with or without "_"/"-" ("app_data", "AppData", "appData").
// Pure; any thread.
[[nodiscard]] Result<BaseDirectory> parse_base_directory(const nlohmann::json& value);

// What the directories are made of. The real one comes from current_directory_inputs.
struct DirectoryInputs {
    std::string identifier;                                      // "com.corvel"
    std::function<std::optional<std::string>(const char*)> env;  // an environment lookup
    std::string home;                                            // the user's home directory
    std::string executable_dir;                                  // the program's directory; "" unknown
    std::string user_dirs;  // the text of $XDG_CONFIG_HOME/user-dirs.dirs, "" when there is none
};

// Where a base directory is (nothing is created). XDG variables that are unset, empty or relative fall back
// to their defaults (~/.cache, ~/.config, ~/.local/share); app_* directories are those with the identifier
// appended (app_log: <app data>/logs); resource is the program's directory; temp $TMPDIR else /tmp;
// runtime $XDG_RUNTIME_DIR; font <data>/fonts; executable $XDG_BIN_HOME else ~/.local/bin; the user
// directories (desktop, document, download, audio, picture, public, video, template) come from
// user-dirs.dirs, and only desktop falls back (to ~/Desktop) when it is not listed. Pure; any thread.
[[nodiscard]] Result<std::string> base_directory_path(BaseDirectory directory, const DirectoryInputs& inputs);

// One entry ("XDG_DOWNLOAD_DIR") of a user-dirs.dirs text: "$HOME/..." or an absolute path, with \-escapes;
// nullopt when it is missing or malformed. Pure; any thread.
std::optional<std::string> user_dir_entry(std::string_view user_dirs, std::string_view key,
                                          std::string_view home);

// The inputs of this process: its environment, home (HOME, else the user database), program directory and
// user-dirs file. Any thread; reads the environment, so no other thread may change it meanwhile.
[[nodiscard]] Result<DirectoryInputs> current_directory_inputs(std::string identifier);

}  // namespace quelt
