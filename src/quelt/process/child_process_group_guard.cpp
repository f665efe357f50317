#include "process/child_process_group_guard.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "process/spawn_process.hpp"
#include "quelt/unique_fd.hpp"

namespace quelt::detail {

namespace {

// A pipe end that landed on 0, 1 or 2 (the program was started with one of them closed) would be clobbered
// by the child's own dup2 calls, so every end is moved above 2.
[[nodiscard]] Result<void> lift_above_stdio(UniqueFd& end) {
    if (end.fd > 2) return {};
    int moved = ::fcntl(end.fd, F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return fail(std::string("cannot set up a pipe: ") + std::strerror(errno));
    ::close(end.fd);
    end.fd = moved;
    return {};
}

}  // namespace

Result<void> make_pipe(UniqueFd& read_end, UniqueFd& write_end) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return fail(std::string("cannot create a pipe: ") + std::strerror(errno));
    read_end.fd = ends[0];
    write_end.fd = ends[1];
    if (auto lifted = lift_above_stdio(read_end); !lifted) return lifted;
    return lift_above_stdio(write_end);
}

Result<GroupGuard> start_group_guard(pid_t group) {
    // Above the standard descriptors: a stray write to our standard error must never reach it.
    UniqueFd read_end, write_end;
    if (auto made = make_pipe(read_end, write_end); !made) return std::unexpected(made.error());
    // Builtins only, so it needs no PATH. Only end of file ends the loop, and only our process's end
    // brings it: nothing is ever written.
    const std::string shell = "/bin/sh";
    std::string name = "quelt-group-guard", flag = "-c",
                script = "trap '' HUP INT QUIT TERM; while read -r _; do :; done; kill -KILL 0";
    // It writes nothing; the pipe's read end stands in for its output, so it holds nobody else's open.
    auto pid = spawn_process({.program = shell,
                              .argv = {name, flag, script},
                              .env = {},
                              .stdio = {read_end.fd, read_end.fd, read_end.fd},
                              .join_group = group});
    if (!pid)
        return fail("cannot start the guard of process group " + std::to_string(group) + ": " +
                    pid.error().message);
    return GroupGuard{*pid, write_end.release()};
}

}  // namespace quelt::detail
