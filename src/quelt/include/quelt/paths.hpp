#pragma once
// Where the program lives and where it keeps its per-user files. Any thread; every call reads the
// environment afresh (so nothing here may run while another thread changes the environment).
#include <filesystem>
#include <string_view>

#include "quelt/error.hpp"

namespace quelt {

// The running program's own file, from /proc/self/exe.
[[nodiscard]] Result<std::filesystem::path> executable_path();

// The directory that holds the program; it is also the resource directory of the bundle.
[[nodiscard]] Result<std::filesystem::path> executable_dir();

// $XDG_DATA_HOME/<identifier>, else <home>/.local/share/<identifier>, where <home> is $HOME or, when that is
// unset or empty, the current user's entry in the user database. A relative XDG_DATA_HOME is ignored, as the
// base-directory convention asks. The directory is not created.
[[nodiscard]] Result<std::filesystem::path> app_data_dir(std::string_view identifier);

// $XDG_CACHE_HOME/<identifier>, else <home>/.cache/<identifier>, by the same rules. Not created.
[[nodiscard]] Result<std::filesystem::path> app_cache_dir(std::string_view identifier);

// The directory for the single-instance lock and socket: $XDG_RUNTIME_DIR when set to an absolute path, else
// /tmp/<identifier>-<uid>, created with mode 0700. A fallback directory that already exists must be a real
// directory (not a link) owned by this user with no group or other access; anything else is an error, because
// another user could otherwise watch or impersonate the running instance.
[[nodiscard]] Result<std::filesystem::path> runtime_dir(std::string_view identifier);

}  // namespace quelt
