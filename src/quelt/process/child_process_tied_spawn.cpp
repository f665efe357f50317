#include "process/child_process_tied_spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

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

namespace {

// Where exec looks, worked out before fork: the child may not allocate.
std::vector<std::string> exec_candidates(const std::string& program) {
    if (program.find('/') != std::string::npos) return {program};
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/bin:/usr/bin";
    std::vector<std::string> candidates;
    for (;;) {
        const std::size_t colon = dirs.find(':');
        std::string_view dir = dirs.substr(0, colon);
        candidates.push_back((dir.empty() ? std::string(".") : std::string(dir)) + "/" + program);
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    return candidates;
}

[[noreturn]] void give_up(int report, int error) {
    (void)!::write(report, &error, sizeof error);
    ::_exit(127);
}

// The child between fork and exec: async-signal-safe calls only. Reports the errno through `report`.
[[noreturn]] void become_child(const TiedSpawn& spawn, const std::vector<const char*>& candidates,
                               pid_t parent, int report) {
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP) ::sigaction(signal, &defaults, nullptr);
    }
    if (spawn.parent_death_signal != 0) {
        if (::prctl(PR_SET_PDEATHSIG, spawn.parent_death_signal) != 0) give_up(report, errno);
        // The parent may have ended before the signal was armed.
        if (::getppid() != parent) ::_exit(127);
    }
    if (spawn.own_process_group && ::setpgid(0, 0) != 0) give_up(report, errno);
    if (spawn.join_process_group > 0 && ::setpgid(0, spawn.join_process_group) != 0) give_up(report, errno);
    if (::dup2(spawn.stdin_fd, 0) < 0 || ::dup2(spawn.stdout_fd, 1) < 0 || ::dup2(spawn.stderr_fd, 2) < 0)
        give_up(report, errno);
    // Everything above 2 goes except the report pipe, which closes itself at exec.
    if (report > 3) ::close_range(3, static_cast<unsigned>(report - 1), 0);
    ::close_range(static_cast<unsigned>(report + 1), ~0U, 0);
    if (spawn.cwd && ::chdir(spawn.cwd->c_str()) != 0) give_up(report, errno);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    int error = ENOENT;
    for (const char* candidate : candidates) {
        ::execve(candidate, spawn.argv, spawn.envp);
        // As posix_spawnp: a missing or unusable entry moves on to the next directory.
        if (errno != ENOENT && errno != ENOTDIR && errno != EACCES) give_up(report, errno);
        if (errno == EACCES) error = EACCES;
    }
    give_up(report, error);
}

}  // namespace

Result<pid_t> spawn_tied(const TiedSpawn& spawn) {
    const std::vector<std::string> candidates = exec_candidates(spawn.program);
    std::vector<const char*> candidate_ptrs;
    for (const auto& candidate : candidates) candidate_ptrs.push_back(candidate.c_str());

    UniqueFd report_read, report_write;
    if (auto made = make_pipe(report_read, report_write); !made) return std::unexpected(made.error());

    // No handler of ours may run in the child before it has put every signal back to its default.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) become_child(spawn, candidate_ptrs, parent, report_write.fd);
    const int fork_error = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0) return fail(std::strerror(fork_error));
    report_write.reset();

    int child_error = 0;
    ssize_t got;
    // Ends at the child's exec or exit, both of which come at once.
    do {
        got = ::read(report_read.fd, &child_error, sizeof child_error);
    } while (got < 0 && errno == EINTR);
    if (got == sizeof child_error) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return fail(std::strerror(child_error));
    }
    return pid;
}

Result<GroupGuard> start_group_guard(pid_t group) {
    // Above the standard descriptors: a stray write to our standard error must never reach it.
    UniqueFd read_end, write_end;
    if (auto made = make_pipe(read_end, write_end); !made) return std::unexpected(made.error());
    // Builtins only, so it needs no PATH. Only end of file ends the loop, and only our process's end
    // brings it: nothing is ever written.
    static const std::string shell = "/bin/sh";
    std::string name = "quelt-group-guard", flag = "-c",
                script = "trap '' HUP INT QUIT TERM; while read -r _; do :; done; kill -KILL 0";
    char* argv[] = {name.data(), flag.data(), script.data(), nullptr};
    char* envp[] = {nullptr};
    static const std::optional<std::filesystem::path> no_cwd;
    // It writes nothing; the pipe's read end stands in for its output, so it holds nobody else's open.
    auto pid =
        spawn_tied({shell, argv, envp, read_end.fd, read_end.fd, read_end.fd, no_cwd, false, 0, group});
    if (!pid)
        return fail("cannot start the guard of process group " + std::to_string(group) + ": " +
                    pid.error().message);
    return GroupGuard{*pid, write_end.release()};
}

}  // namespace quelt::detail
