// Starting a child: three pipes, the environment, spawn_process (or a tied fork), then the io and waiter
// threads.
#include <fcntl.h>
#include <signal.h>
#include <sys/eventfd.h>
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

    std::vector<std::string> argv_strings{program};
    argv_strings.insert(argv_strings.end(), command.args.begin(), command.args.end());
    std::vector<std::string> env_strings = child_environment(command.env);

    pid_t pid = -1;
    detail::GroupGuard guard;
    std::optional<std::string> guard_error;
    std::string where = command.cwd ? std::string(" in ") + command.cwd->string() : std::string();
    using Grouping = detail::SpawnOptions::Grouping;
    auto spawned = detail::spawn_process({
        .program = program,
        .argv = argv_strings,
        .env = env_strings,
        .stdio = {stdin_read.fd, stdout_write.fd, stderr_write.fd},
        .cwd = command.cwd,
        .grouping = command.own_process_group ? Grouping::own_group : Grouping::ours,
        .parent_death_signal = command.parent_death_signal.value_or(0),
    });
    if (!spawned)
        return fail(std::string("cannot start ") + program + where + ": " + spawned.error().message);
    pid = *spawned;
    if (command.parent_death_signal && command.own_process_group) {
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
    auto kill_and_reap = [pid, guard, own_group = command.own_process_group] {
        ::kill(own_group ? -pid : pid, SIGKILL);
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
        std::make_shared<detail::ChildShared>(pid, command.own_process_group, reaped_fd, command.stderr_gate,
                                              command.stderr_gate ? command.stderr_gate_wake_fd : -1,
                                              detail::GroupGuard{guard.pid, guard_fd.release()});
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
