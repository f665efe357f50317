// The floor of the exit benchmark: a parent that does only what the shell's exit must do once it has
// decided to end, and nothing else: pass SIGTERM on to its child's process group, wait on the child's pidfd
// for its exit, and end.
//
//   exit_floor PROGRAM   (the child; its pid goes to standard error as "floor child N")
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

extern char** environ;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: exit_floor PROGRAM\n");
        return 2;
    }
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    pid_t child = 0;
    char* child_argv[] = {argv[1], nullptr};
    if (posix_spawn(&child, argv[1], nullptr, &attr, child_argv, environ) != 0) {
        std::perror("posix_spawn");
        return 1;
    }
    const int exit_fd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    std::fprintf(stderr, "floor child %d\n", static_cast<int>(child));

    int signal = 0;
    sigwait(&term, &signal);
    ::kill(-child, SIGTERM);
    pollfd fd{exit_fd, POLLIN, 0};
    // Bounded as the shell's wait is: 35 checks of 200 ms.
    (void)::poll(&fd, 1, 7000);
    std::_Exit(0);
}
