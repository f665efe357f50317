// Starting a child: three pipes, the environment, spawn_process (or a tied fork), then the io and waiter
// threads.
#include <fcntl.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "process/child_process_environment.hpp"
#include "process/child_process_group_guard.hpp"
#include "process/child_process_shared.hpp"
#include "process/spawn_process.hpp"
#include "quelt/child_process.hpp"
#include "quelt/named_thread.hpp"
#include "quelt/unique_fd.hpp"

namespace quelt {

namespace {

// A close-on-exec stream socket pair with both ends above 2 (see make_pipe).
[[nodiscard]] Result<void> make_socket_pair(UniqueFd& ours, UniqueFd& theirs) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return fail(std::string("cannot create a socket pair: ") + std::strerror(errno));
    ours.fd = ends[0];
    theirs.fd = ends[1];
    for (UniqueFd* end : {&ours, &theirs}) {
        if (end->fd > 2) continue;
        const int moved = ::fcntl(end->fd, F_DUPFD_CLOEXEC, 3);
        if (moved < 0) return fail(std::string("cannot set up a socket pair: ") + std::strerror(errno));
        end->reset();
        end->fd = moved;
    }
    return {};
}

// The supervisor's word on the program's start: four zero bytes once it runs, else the errno of its exec.
// With the zero bytes comes a pidfd of the program, where the system has them; it is put in `program_fd`.
// Bounded: the supervisor writes it right after its fork and the program's exec, or ends (end of file).
// On failure the supervisor has been reaped.
[[nodiscard]] Result<void> await_supervised_start(pid_t supervisor, int socket, UniqueFd& program_fd) {
    int error = 0;
    iovec word{&error, sizeof error};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &word;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got;
    do {
        got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    // Every descriptor that arrived is ours to close; only a lone one, with nothing cut off, is the pidfd.
    std::vector<UniqueFd> received;
    for (cmsghdr* header = got >= 0 ? CMSG_FIRSTHDR(&message) : nullptr; header;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(header) + i * sizeof fd, sizeof fd);
            received.emplace_back(fd);
        }
    }
    if (received.size() == 1 && (message.msg_flags & MSG_CTRUNC) == 0)
        program_fd = std::move(received.front());
    if (got == sizeof error && error == 0) return {};
    program_fd.reset();
    while (::waitpid(supervisor, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (got == sizeof error) return fail(std::strerror(error));
    return fail("its supervisor ended without starting it");
}

}  // namespace

[[nodiscard]] Result<SpawnedChild> spawn_child(const ChildCommand& command) {
    const std::string program = command.program.string();
    UniqueFd stdin_read, stdin_write, stdout_read, stdout_write, stderr_read, stderr_write;
    for (auto [read_end, write_end] :
         {std::pair{&stdin_read, &stdin_write}, std::pair{&stdout_read, &stdout_write},
          std::pair{&stderr_read, &stderr_write}}) {
        if (auto made = detail::make_pipe(*read_end, *write_end); !made) {
            return fail(std::string("cannot start ") + program + ": " + made.error().message);
        }
    }

    const bool supervised = command.supervisor.has_value();
    UniqueFd supervisor_socket, supervisor_end, program_exit;
    if (supervised) {
        if (auto made = make_socket_pair(supervisor_socket, supervisor_end); !made)
            return fail(std::string("cannot start ") + program + ": " + made.error().message);
    }
    std::vector<std::string> argv_strings;
    if (supervised) argv_strings.push_back(command.supervisor->string());
    argv_strings.push_back(program);
    argv_strings.insert(argv_strings.end(), command.args.begin(), command.args.end());
    std::vector<std::string> env_strings = child_environment(command.env);

    pid_t pid = -1;
    detail::GroupGuard guard;
    std::optional<std::string> guard_error;
    std::string where = command.cwd ? std::string(" in ") + command.cwd->string() : std::string();
    using Grouping = detail::SpawnOptions::Grouping;
    // The supervisor leads a group of its own, so that signals meant for our group (a terminal's) pass it by.
    const bool own_group = command.own_process_group || supervised;
    auto spawned = detail::spawn_process({
        .program = supervised ? command.supervisor->string() : program,
        .argv = argv_strings,
        .env = env_strings,
        .stdio = {stdin_read.fd, stdout_write.fd, stderr_write.fd},
        .cwd = command.cwd,
        .grouping = own_group ? Grouping::own_group : Grouping::ours,
        .parent_death_signal = supervised ? 0 : command.parent_death_signal.value_or(0),
        .extra_fd = supervised ? supervisor_end.fd : -1,
    });
    if (!spawned)
        return fail(std::string("cannot start ") + program + where + ": " + spawned.error().message);
    pid = *spawned;
    supervisor_end.reset();
    if (supervised) {
        if (auto running = await_supervised_start(pid, supervisor_socket.fd, program_exit); !running)
            return fail(std::string("cannot start ") + program + where + ": " + running.error().message);
    }
    if (command.parent_death_signal && command.own_process_group && !supervised) {
        // Without it the child's descendants would outlive us whenever we end without the reap.
        if (auto started = detail::start_group_guard(pid)) {
            guard = *started;
        } else {
            guard_error = started.error().message;
        }
    }
    // Our copies of the child's ends go, so end of file on the output pipes means the child closed them.
    stdin_read.reset();
    stdout_write.reset();
    stderr_write.reset();
    // Writers to the child never wait inside the pipe: a full pipe is theirs to handle (try_write_stdin).
    ::fcntl(stdin_write.fd, F_SETFL, ::fcntl(stdin_write.fd, F_GETFL) | O_NONBLOCK);

    // Until the shared state owns it.
    UniqueFd guard_fd(guard.fd);
    auto kill_and_reap = [pid, guard, own_group, socket = supervisor_socket.fd] {
        // The supervisor kills the program and its descendants on its own once its socket is shut down;
        // SIGKILL would end it alone. It ends after its sweep, so the wait below is bounded by that.
        if (socket >= 0) {
            ::shutdown(socket, SHUT_RDWR);
        } else {
            ::kill(own_group ? -pid : pid, SIGKILL);
        }
        ::waitpid(pid, nullptr, 0);                           // bounded: the child has just been killed
        if (guard.pid > 0) ::waitpid(guard.pid, nullptr, 0);  // in the group just killed
    };
    const int reaped_fd = ::eventfd(0, EFD_CLOEXEC);
    if (reaped_fd < 0) {
        const int error = errno;
        kill_and_reap();
        return fail(std::string("cannot start ") + program +
                    ": cannot create an eventfd: " + std::strerror(error));
    }
    auto shared =
        std::make_shared<detail::ChildShared>(pid, own_group, reaped_fd, command.stderr_gate,
                                              command.stderr_gate ? command.stderr_gate_wake_fd : -1,
                                              detail::GroupGuard{guard.pid, guard_fd.release()},
                                              supervisor_socket.release(), program_exit.release());
    auto [sender, receiver] = make_channel<ChildEvent>(kChildEventCapacity);
    if (guard_error) {
        // The child runs all the same; only its descendants could outlive a hard end of ours.
        sender.send(ChildEvent{ChildEvent::Kind::error, *guard_error, {}, {}});
    }
    int out_fd = stdout_read.release();
    int err_fd = stderr_read.release();
    auto io =
        start_thread({"quelt-child-io"}, [shared, sender = std::move(sender), out_fd, err_fd]() mutable {
            detail::run_child_io(shared, std::move(sender), out_fd, err_fd);
        });
    if (!io) {
        ::close(out_fd);
        ::close(err_fd);
        kill_and_reap();
        return fail(std::string("cannot start a thread for ") + program + ": " + io.error().message);
    }
    if (auto waiter = start_thread({"quelt-child-wait"}, [shared] { detail::run_child_waiter(shared); });
        !waiter) {
        // Without a waiter the io thread would wait for the reap for ever: reap here and tell it.
        kill_and_reap();
        {
            std::lock_guard lock(shared->reap_mutex);
            shared->signal = SIGKILL;
            shared->reaped = true;
        }
        const std::uint64_t one = 1;
        (void)!::write(reaped_fd, &one, sizeof one);
        return fail(std::string("cannot start a thread for ") + program + ": " + waiter.error().message);
    }
    return SpawnedChild{std::make_shared<ChildProcess>(shared, stdin_write.release()), std::move(receiver)};
}

}  // namespace quelt
