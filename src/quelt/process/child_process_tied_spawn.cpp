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
    if (::prctl(PR_SET_PDEATHSIG, spawn.parent_death_signal) != 0) give_up(report, errno);
    // The parent may have ended before the signal was armed.
    if (::getppid() != parent) ::_exit(127);
    if (spawn.own_process_group && ::setpgid(0, 0) != 0) give_up(report, errno);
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

    int report_ends[2];
    if (::pipe2(report_ends, O_CLOEXEC) != 0)
        return fail(std::string("cannot create a pipe: ") + std::strerror(errno));
    UniqueFd report_read(report_ends[0]), report_write(report_ends[1]);
    // Above the three standard descriptors, which the child's dup2 calls overwrite.
    if (report_write.fd <= 2) {
        UniqueFd lifted(::fcntl(report_write.fd, F_DUPFD_CLOEXEC, 3));
        if (lifted.fd < 0) return fail(std::string("cannot set up a pipe: ") + std::strerror(errno));
        std::swap(report_write.fd, lifted.fd);
    }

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

}  // namespace quelt::detail
