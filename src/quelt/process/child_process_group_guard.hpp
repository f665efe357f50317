#pragma once
// The pipes a child is started with, and the guard that ends a child's process group with us. Internal to
// the child-process files.
#include <sys/types.h>

#include "quelt/error.hpp"
#include "quelt/unique_fd.hpp"

namespace quelt::detail {

// A close-on-exec pipe with both ends above 2: an end that landed on 0, 1 or 2 (the program was started
// with one of them closed) would be clobbered by a child's dup2 calls, and take our own writes there.
[[nodiscard]] Result<void> make_pipe(UniqueFd& read_end, UniqueFd& write_end);

// A process in a child's group that ends the group once our process has ended, however it ends: the
// parent-death signal reaches only the child, and nobody else would signal the descendants that stay in
// its group. It waits for end of file on a pipe whose only writer is `fd` (close-on-exec, ours), then kills
// its own group, itself included, so the group's number is never stale. It ignores the SIGTERM, SIGINT and
// SIGHUP sent to the group; the SIGKILL that follows the child's end takes it along.
struct GroupGuard {
    pid_t pid = -1;
    int fd = -1;
};

// Starts the guard for the group `group` (led by a child of ours that is still unreaped).
[[nodiscard]] Result<GroupGuard> start_group_guard(pid_t group);

}  // namespace quelt::detail
