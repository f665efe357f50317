/*
 * Finds per-user locations on Linux straight from this process's environment: an XDG variable when
 * it is set and absolute, else a path under the home directory, which comes from HOME or the user
 * database. The running program is found through /proc/self/exe. runtime_dir is the only function
 * here that creates anything: a per-user fallback under /tmp, which it refuses unless it is a
 * directory owned by this user with no group or other permission bits.
 */
#include "quelt/paths.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "quelt/user_database_home.hpp"

namespace quelt {

namespace {

// An environment value that is set, not empty, and absolute; relative XDG values are invalid by convention.
std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    // A relative value such as "cache" counts as unset, so the caller's default is used.
    if (value == nullptr || *value == '\0' || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
}

[[nodiscard]] Result<std::filesystem::path> home_dir() {
    // An empty HOME counts as unset and falls through to the user database.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return std::filesystem::path(home);
    auto from_database = user_database_home();
    // A failed database read passes its own error on; an empty optional means the read worked but
    // found no entry or home, which gets the message below.
    if (!from_database) return std::unexpected(from_database.error());
    if (!*from_database)
        return fail("no home directory: HOME is unset and the user database has no entry for this user");
    return std::filesystem::path(**from_database);
}

[[nodiscard]] Result<void> check_private_dir(const std::filesystem::path& dir) {
    struct stat info {};
    // lstat looks at a symlink itself, so a link at this path fails the S_ISDIR test even if it
    // points to a directory.
    if (lstat(dir.c_str(), &info) != 0) {
        return fail(std::string("cannot inspect ") + dir.string() + ": " + std::strerror(errno));
    }
    if (!S_ISDIR(info.st_mode)) return fail(dir.string() + " is not a directory");
    if (info.st_uid != geteuid()) {
        return fail(dir.string() + " belongs to user " + std::to_string(info.st_uid) +
                    ", not to this user (" + std::to_string(geteuid()) + ")");
    }
    // 077 covers every group and other bit: mode 0755 has 055 set and is refused with the text
    // "755".
    if ((info.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(info.st_mode & 07777));
        return fail(dir.string() + " has mode " + mode + "; it must be 700");
    }
    return {};
}

// $<variable>/<identifier>, else <home>/<fallback>/<identifier>.
[[nodiscard]] Result<std::filesystem::path> base_dir(const char* variable, std::string_view fallback,
                                                     std::string_view identifier) {
    // With XDG_DATA_HOME=/x this gives /x/com.corvel; unset gives <home>/.local/share/com.corvel.
    // The home lookup, and its failure, happen only on the fallback.
    if (auto base = absolute_env(variable)) return *base / identifier;
    auto home = home_dir();
    if (!home) return std::unexpected(home.error());
    return *home / fallback / identifier;
}

}  // namespace

[[nodiscard]] Result<std::filesystem::path> executable_path() {
    std::error_code error;
    // /proc/self/exe links to the running program's file; read_symlink reports failure through
    // `error` rather than throwing.
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return fail(std::string("cannot find the running program: ") + error.message());
    return path;
}

[[nodiscard]] Result<std::filesystem::path> executable_dir() {
    auto path = executable_path();
    if (!path) return std::unexpected(path.error());
    if (!path->has_parent_path())
        return fail(std::string("the program path ") + path->string() + " has no directory");
    return path->parent_path();
}

[[nodiscard]] Result<std::filesystem::path> app_data_dir(std::string_view identifier) {
    return base_dir("XDG_DATA_HOME", ".local/share", identifier);
}

[[nodiscard]] Result<std::filesystem::path> app_cache_dir(std::string_view identifier) {
    return base_dir("XDG_CACHE_HOME", ".cache", identifier);
}

[[nodiscard]] Result<std::filesystem::path> runtime_dir(std::string_view identifier) {
    // XDG_RUNTIME_DIR is returned as it stands: no identifier is appended and check_private_dir is
    // not applied.
    if (auto runtime = absolute_env("XDG_RUNTIME_DIR")) return *runtime;
    // With identifier "com.corvel" and euid 1000 this is /tmp/com.corvel-1000.
    std::filesystem::path dir =
        std::string("/tmp/") + std::string(identifier) + "-" + std::to_string(geteuid());
    // EEXIST is accepted so an existing directory is reused; check_private_dir then decides
    // whether it may be.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return fail(std::string("cannot create ") + dir.string() + ": " + std::strerror(errno));
    }
    if (auto checked = check_private_dir(dir); !checked) return std::unexpected(checked.error());
    return dir;
}

}  // namespace quelt
