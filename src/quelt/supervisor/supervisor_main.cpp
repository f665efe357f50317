// quelt-supervisor: stands between the application and a child it must not outlive, so that nothing the
// child starts outlives the application either, however it leaves the child's process group and however
// the application ends (SIGKILL included, when the application can run no code of its own).
//
//   quelt-supervisor PROGRAM [ARGUMENT...]      descriptor 3: a stream socket to the application
//
// It becomes a child subreaper, so every orphaned descendant of PROGRAM is reparented to it, and starts
// PROGRAM (found as execvp finds it, with this environment and standard streams) leading a process group
// of its own, with SIGKILL as its parent-death signal. It tells the application through the socket that
// PROGRAM runs (four zero bytes, with a pidfd of PROGRAM attached where the system has pidfds, so that the
// application can see PROGRAM's own end without waiting for the sweep below) or why it could not start
// (its errno, then it exits 127). Afterwards:
// - SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1 and SIGUSR2 are passed on to PROGRAM's group;
// - descendants reparented here are reaped as they end, so no zombie piles up;
// - when PROGRAM ends, what is left of its group is killed before it is reaped, then every other
//   descendant; it then ends as PROGRAM ended (the same exit code or signal);
// - when the socket reaches its end or receives anything (the application has gone, or asks for the
//   kill), PROGRAM's group and every descendant are killed, and it ends as PROGRAM then did.
// Single-threaded; every wait is on its own children or its two descriptors.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kControlFd = 3;
constexpr int kForwarded[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2};
// Descendants that keep forking faster than they are killed are given up on after this; they have all
// been sent SIGKILL by then, and init takes what is left.
constexpr auto kSweepLimit = std::chrono::seconds(5);

// The word that the program runs, with `program_fd` attached when there is one (-1: none).
void report_started(int program_fd) {
    int started = 0;
    iovec word{&started, sizeof started};
    msghdr message{};
    message.msg_iov = &word;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (program_fd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &program_fd, sizeof program_fd);
    }
    while (::sendmsg(kControlFd, &message, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

[[noreturn]] void report_and_exit(int error) {
    (void)!::write(kControlFd, &error, sizeof error);
    ::_exit(127);
}

// The pids of this process's children, from every process's status line: the kernel keeps no other
// list of children that does not depend on an optional feature.
std::vector<pid_t> own_children() {
    std::vector<pid_t> children;
    const pid_t self = ::getpid();
    DIR* proc = ::opendir("/proc");
    if (!proc) return children;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char buffer[1024];
        const ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
        ::close(fd);
        if (got <= 0) continue;
        buffer[got] = '\0';
        // "pid (name) state ppid …": the name may hold anything, so the fields start after the last ")".
        const std::string text(buffer, static_cast<std::size_t>(got));
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long parent = 0;
        if (std::sscanf(text.c_str() + close + 1, " %c %ld", &state, &parent) == 2 && parent == self)
            children.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(proc);
    return children;
}

struct Supervisor {
    pid_t program = -1;
    bool program_reaped = false;
    int program_status = 0;

    // Reaps every child that has ended; false when no child at all is left. The program's group is
    // killed while the program is still a zombie, so that its number cannot have been handed to anyone
    // else.
    bool reap_ended() {
        for (;;) {
            siginfo_t info{};
            if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
                if (errno == EINTR) continue;
                return errno != ECHILD;
            }
            if (info.si_pid == 0) return true;
            if (info.si_pid == program && !program_reaped) ::kill(-program, SIGKILL);
            int status = 0;
            while (::waitpid(info.si_pid, &status, 0) < 0 && errno == EINTR) {
            }
            if (info.si_pid == program) {
                program_reaped = true;
                program_status = status;
            }
        }
    }

    // Kills every descendant: the children first; the children of those are reparented here as their
    // parents die, and are killed in the next round. Ends when no child is left, or at the limit.
    void kill_all(int signal_fd) {
        if (!program_reaped) ::kill(-program, SIGKILL);
        const auto limit = std::chrono::steady_clock::now() + kSweepLimit;
        for (;;) {
            // Without a child there is no descendant either (an orphan is reparented here before its
            // parent can be reaped), and the scan of every process on the system is spared.
            if (!reap_ended()) return;
            const std::vector<pid_t> children = own_children();
            if (children.empty() || std::chrono::steady_clock::now() >= limit) return;
            // Children that are not zombies yet are ours until reaped, so their pids are safe to signal.
            for (pid_t child : children) ::kill(child, SIGKILL);
            // The next SIGCHLD, or a short while: a child killed just now may still be on its way out.
            pollfd wake{signal_fd, POLLIN, 0};
            if (::poll(&wake, 1, 20) > 0) {
                signalfd_siginfo drained[16];
                (void)!::read(signal_fd, drained, sizeof drained);
            }
        }
    }

    [[noreturn]] void end_as_program() {
        if (program_reaped && WIFSIGNALED(program_status)) {
            const int signal = WTERMSIG(program_status);
            // Ending by the same signal tells the application how the program ended; no core of ours.
            const rlimit no_core{0, 0};
            ::setrlimit(RLIMIT_CORE, &no_core);
            ::signal(signal, SIG_DFL);
            sigset_t only;
            sigemptyset(&only);
            sigaddset(&only, signal);
            ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
            ::raise(signal);
            ::_exit(128 + signal);
        }
        ::_exit(program_reaped && WIFEXITED(program_status) ? WEXITSTATUS(program_status) : 127);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (::fcntl(kControlFd, F_SETFD, FD_CLOEXEC) != 0) {
        std::fprintf(stderr, "quelt-supervisor: descriptor 3 must be the application's socket\n");
        return 127;
    }
    if (argc < 2) report_and_exit(EINVAL);
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) report_and_exit(errno);

    sigset_t handled;
    sigemptyset(&handled);
    sigaddset(&handled, SIGCHLD);
    for (int signal : kForwarded) sigaddset(&handled, signal);
    sigset_t previous;
    ::sigprocmask(SIG_BLOCK, &handled, &previous);
    const int signal_fd = ::signalfd(-1, &handled, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signal_fd < 0) report_and_exit(errno);

    int exec_report[2];
    if (::pipe2(exec_report, O_CLOEXEC) != 0) report_and_exit(errno);
    Supervisor supervisor;
    const pid_t parent = ::getpid();
    supervisor.program = ::fork();
    if (supervisor.program < 0) report_and_exit(errno);
    if (supervisor.program == 0) {
        ::close(exec_report[0]);
        int error = 0;
        if (::setpgid(0, 0) != 0 || ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) error = errno;
        // The supervisor may have been killed before the signal was armed.
        if (error == 0 && ::getppid() != parent) ::_exit(127);
        if (error == 0) {
            ::sigprocmask(SIG_SETMASK, &previous, nullptr);
            ::execvp(argv[1], argv + 1);
            error = errno;
        }
        (void)!::write(exec_report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(exec_report[1]);
    // Opened while the program is our unreaped child, so the descriptor is surely the program's.
    const int program_fd = static_cast<int>(::syscall(SYS_pidfd_open, supervisor.program, 0));
    int exec_error = 0;
    ssize_t got;
    // Ends at the program's exec or exit, both of which come at once.
    do {
        got = ::read(exec_report[0], &exec_error, sizeof exec_error);
    } while (got < 0 && errno == EINTR);
    ::close(exec_report[0]);
    if (got == sizeof exec_error) {
        while (::waitpid(supervisor.program, nullptr, 0) < 0 && errno == EINTR) {
        }
        report_and_exit(exec_error);
    }
    report_started(program_fd);
    if (program_fd >= 0) ::close(program_fd);
    // The program's streams are its own now: their readers see their end once the program and its
    // descendants have closed them, not when we do.
    const int null_device = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd = 0; fd <= 2 && null_device >= 0; ++fd) ::dup2(null_device, fd);

    // Unbounded on purpose: the program may run for the whole life of the application.
    for (;;) {
        pollfd fds[2] = {{signal_fd, POLLIN, 0}, {kControlFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents != 0) break;  // the application has gone, or asks for the kill
        signalfd_siginfo info[16];
        const ssize_t n = ::read(signal_fd, info, sizeof info);
        bool child_ended = false;
        for (ssize_t i = 0; n > 0 && i < n / static_cast<ssize_t>(sizeof info[0]); ++i) {
            const int signal = static_cast<int>(info[i].ssi_signo);
            if (signal == SIGCHLD) {
                child_ended = true;
            } else if (!supervisor.program_reaped) {
                ::kill(-supervisor.program, signal);
            }
        }
        if (child_ended) (void)supervisor.reap_ended();
        if (supervisor.program_reaped) break;
    }
    supervisor.kill_all(signal_fd);
    supervisor.end_as_program();
}
