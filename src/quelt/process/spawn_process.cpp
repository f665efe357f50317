#include "process/spawn_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "process/child_process_environment.hpp"
#include "process/child_process_group_guard.hpp"
#include "quelt/unique_fd.hpp"

namespace quelt::detail {

namespace {

// posix_spawn's file actions and attributes, owned.
struct SpawnSettings {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;

    SpawnSettings() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;
    ~SpawnSettings() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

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

// What the forked child needs, prepared before fork: the child may not allocate.
struct ForkedChild {
    const SpawnOptions& options;
    std::array<int, 3> stdio;
    char* const* argv;
    char* const* envp;
    std::vector<const char*> candidates;
};

// The child between fork and exec: async-signal-safe calls only. Reports the errno through `report`.
[[noreturn]] void become_child(const ForkedChild& child, pid_t parent, int report) {
    const SpawnOptions& spawn = child.options;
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
    if (spawn.grouping == SpawnOptions::Grouping::own_group && ::setpgid(0, 0) != 0) give_up(report, errno);
    if (spawn.grouping == SpawnOptions::Grouping::own_session && ::setsid() < 0) give_up(report, errno);
    if (spawn.join_group > 0 && ::setpgid(0, spawn.join_group) != 0) give_up(report, errno);
    for (int target = 0; target <= 2; ++target) {
        if (::dup2(child.stdio[static_cast<std::size_t>(target)], target) < 0) give_up(report, errno);
    }
    // Everything above 2 goes except the report pipe, which closes itself at exec.
    if (report > 3) ::close_range(3, static_cast<unsigned>(report - 1), 0);
    ::close_range(static_cast<unsigned>(report + 1), ~0U, 0);
    if (spawn.cwd && ::chdir(spawn.cwd->c_str()) != 0) give_up(report, errno);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    int error = ENOENT;
    for (const char* candidate : child.candidates) {
        ::execve(candidate, child.argv, child.envp);
        // As posix_spawnp: a missing or unusable entry moves on to the next directory.
        if (errno != ENOENT && errno != ENOTDIR && errno != EACCES) give_up(report, errno);
        if (errno == EACCES) error = EACCES;
    }
    give_up(report, error);
}

// fork and exec by hand, for what posix_spawn cannot set up: a parent-death signal, or joining a group.
Result<pid_t> spawn_forked(SpawnOptions& options) {
    const std::vector<std::string> candidates = exec_candidates(options.program);
    std::vector<char*> argv = null_terminated(options.argv);
    std::vector<char*> envp = null_terminated(options.env);
    ForkedChild child{options, options.stdio, argv.data(), envp.data(), {}};
    for (const auto& candidate : candidates) child.candidates.push_back(candidate.c_str());
    UniqueFd null_device;
    for (int& fd : child.stdio) {
        if (fd >= 0) continue;
        if (null_device.fd < 0) null_device.fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null_device.fd < 0) return fail(std::string("cannot open /dev/null: ") + std::strerror(errno));
        fd = null_device.fd;
    }

    UniqueFd report_read, report_write;
    if (auto made = make_pipe(report_read, report_write); !made) return std::unexpected(made.error());

    // No handler of ours may run in the child before it has put every signal back to its default.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) become_child(child, parent, report_write.fd);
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

Result<pid_t> spawn_with_posix_spawn(SpawnOptions& options) {
    SpawnSettings settings;
    for (int target = 0; target <= 2; ++target) {
        const int source = options.stdio[static_cast<std::size_t>(target)];
        if (source < 0) {
            posix_spawn_file_actions_addopen(&settings.actions, target, "/dev/null",
                                             target == 0 ? O_RDONLY : O_WRONLY, 0);
        } else {
            posix_spawn_file_actions_adddup2(&settings.actions, source, target);
        }
    }
    if (options.extra_fd >= 0) posix_spawn_file_actions_adddup2(&settings.actions, options.extra_fd, 3);
    // Descriptors that libraries opened without close-on-exec must not leak into the child.
    posix_spawn_file_actions_addclosefrom_np(&settings.actions, options.extra_fd >= 0 ? 4 : 3);
    if (options.cwd) posix_spawn_file_actions_addchdir_np(&settings.actions, options.cwd->c_str());

    // Ignored signals and the blocked mask survive exec, so the child would otherwise inherit our SIGPIPE
    // disposition and whatever mask the calling thread has: every signal goes back to its default and none
    // is blocked.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    posix_spawnattr_setsigmask(&settings.attributes, &none);
    posix_spawnattr_setsigdefault(&settings.attributes, &defaults);
    int flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.grouping == SpawnOptions::Grouping::own_group) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&settings.attributes, 0);
    } else if (options.grouping == SpawnOptions::Grouping::own_session) {
        flags |= POSIX_SPAWN_SETSID;
    }
    posix_spawnattr_setflags(&settings.attributes, static_cast<short>(flags));

    std::vector<char*> argv = null_terminated(options.argv);
    std::vector<char*> envp = null_terminated(options.env);
    pid_t pid = -1;
    const bool search_path = options.program.find('/') == std::string::npos;
    const int error = search_path ? posix_spawnp(&pid, options.program.c_str(), &settings.actions,
                                                 &settings.attributes, argv.data(), envp.data())
                                  : posix_spawn(&pid, options.program.c_str(), &settings.actions,
                                                &settings.attributes, argv.data(), envp.data());
    if (error != 0) return fail(std::strerror(error));
    return pid;
}

}  // namespace

Result<pid_t> spawn_process(SpawnOptions options) {
    if (options.parent_death_signal != 0 || options.join_group > 0) {
        if (options.extra_fd >= 0) return fail("a child tied to us or joining a group takes no descriptor 3");
        return spawn_forked(options);
    }
    return spawn_with_posix_spawn(options);
}

}  // namespace quelt::detail
