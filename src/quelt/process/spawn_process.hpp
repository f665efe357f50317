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
    // Sent to the child when the thread that started it ends (0: none). posix_spawn cannot arm it, so such a
    // child is started by fork and exec; so is one that joins a group.
    int parent_death_signal = 0;
    pid_t join_group = 0;  // when set, the child joins this process group of our session
    // When set, a descriptor that becomes the child's 3 (the others above 2 are still closed). Not with
    // parent_death_signal or join_group.
    int extra_fd = -1;
};

// Starts the child with every signal at its default and none blocked, and with only the descriptors 0–2.
// Fails with the system's error text (for a failed exec, the errno of the last candidate tried).
[[nodiscard]] Result<pid_t> spawn_process(SpawnOptions options);

}  // namespace quelt::detail
