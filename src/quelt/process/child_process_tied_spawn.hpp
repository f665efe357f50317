#pragma once
// Starting a child that dies with the thread that starts it (the parent-death signal), which posix_spawn
// cannot set up: fork, then only async-signal-safe calls in the child before exec. Internal to the
// child-process files.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "quelt/error.hpp"

namespace quelt::detail {

struct TiedSpawn {
    const std::string& program;  // a path, or a bare name looked up in PATH as posix_spawnp does
    char* const* argv;
    char* const* envp;
    int stdin_fd, stdout_fd, stderr_fd;  // become 0, 1 and 2; every other descriptor is closed
    const std::optional<std::filesystem::path>& cwd;
    bool own_process_group;
    int parent_death_signal;
};

// The child's pid once it has exec'd, or the reason it could not (the errno of the last exec tried).
[[nodiscard]] Result<pid_t> spawn_tied(const TiedSpawn& spawn);

}  // namespace quelt::detail
