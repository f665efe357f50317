#pragma once
// The one way the framework starts a program: descriptors, environment, working directory, process group or
// session, and a signal state of its own for the child. Internal to the process files; any thread.
#include <sys/types.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quelt/error.hpp"

namespace quelt::detail {

struct SpawnOptions {
    // A path, or a bare name looked up on this process's PATH (as posix_spawnp does).
    std::string program;
    std::vector<std::string> argv;  // the program's name first
    std::vector<std::string> env;   // "NAME=value": the child's whole environment
    // The descriptors that become the child's 0, 1 and 2; -1: /dev/null (read for 0, written for 1 and 2).
    // The child inherits no other descriptor.
    std::array<int, 3> stdio{-1, -1, -1};
    std::optional<std::filesystem::path> cwd = std::nullopt;  // unset: ours
    enum class Grouping { ours, own_group, own_session };
    Grouping grouping = Grouping::ours;
};

// Starts the child with every signal at its default and none blocked. Fails with the system's error text.
[[nodiscard]] Result<pid_t> spawn_process(SpawnOptions options);

}  // namespace quelt::detail
