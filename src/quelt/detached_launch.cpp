#include "quelt/detached_launch.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace quelt {

Result<void> launch_detached(const std::vector<std::string>& argv) {
    if (argv.empty() || argv.front().empty()) return fail("nothing to start");
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    // Descriptors that libraries opened without close-on-exec must not outlive us in the handler.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // Ignored signals survive exec; the handler must not inherit our SIGPIPE disposition or a blocked mask.
    sigset_t empty, defaults;
    sigemptyset(&empty);
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes, &empty);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Its own session: a terminal's Ctrl-C meant for the shell does not reach the desktop's handler.
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    std::vector<char*> pointers;
    for (const auto& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
    pointers.push_back(nullptr);
    pid_t pid = -1;
    const std::string& program = argv.front();
    int rc = program.find('/') == std::string::npos
                 ? posix_spawnp(&pid, program.c_str(), &actions, &attributes, pointers.data(), environ)
                 : posix_spawn(&pid, program.c_str(), &actions, &attributes, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) return fail("cannot start " + program + ": " + std::strerror(rc));
    // Only reaps: the handler usually ends once it has handed the address on, but a handler that stays
    // (a browser started in the foreground) may keep this thread waiting for as long as it runs.
    std::thread([pid] {
        pthread_setname_np(pthread_self(), "quelt-reaper");
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

}  // namespace quelt
