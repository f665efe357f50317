// Starting a child: three pipes, the environment, posix_spawn (or a tied fork), then the io and waiter
// threads.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "process/child_process_environment.hpp"
#include "process/child_process_shared.hpp"
#include "process/child_process_spawn_settings.hpp"
#include "process/child_process_tied_spawn.hpp"
#include "quelt/child_process.hpp"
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
    std::vector<char*> argv = null_terminated(argv_strings);
    std::vector<char*> envp = null_terminated(env_strings);

    pid_t pid = -1;
    detail::GroupGuard guard;
    std::optional<std::string> guard_error;
    std::string where = command.cwd ? std::string(" in ") + command.cwd->string() : std::string();
    if (command.parent_death_signal) {
        auto spawned = detail::spawn_tied({program, argv.data(), envp.data(), stdin_read.fd, stdout_write.fd,
                                           stderr_write.fd, command.cwd, command.own_process_group,
                                           *command.parent_death_signal});
        if (!spawned)
            return fail(std::string("cannot start ") + program + where + ": " + spawned.error().message);
        pid = *spawned;
        if (command.own_process_group) {
            // Without it the child's descendants would outlive us whenever we end without the reap.
            if (auto started = detail::start_group_guard(pid)) {
                guard = *started;
            } else {
                guard_error = started.error().message;
            }
        }
    } else {
        SpawnSettings settings;
        posix_spawn_file_actions_adddup2(&settings.actions, stdin_read.fd, 0);
        posix_spawn_file_actions_adddup2(&settings.actions, stdout_write.fd, 1);
        posix_spawn_file_actions_adddup2(&settings.actions, stderr_write.fd, 2);
        // Descriptors opened by libraries without close-on-exec must not leak into the child either.
        posix_spawn_file_actions_addclosefrom_np(&settings.actions, 3);
        if (command.cwd) posix_spawn_file_actions_addchdir_np(&settings.actions, command.cwd->c_str());
        settings.reset_signals(command.own_process_group ? POSIX_SPAWN_SETPGROUP : 0);
        posix_spawnattr_setpgroup(&settings.attributes, 0);
        bool search_path = program.find('/') == std::string::npos;
        int rc = search_path ? posix_spawnp(&pid, program.c_str(), &settings.actions, &settings.attributes,
                                            argv.data(), envp.data())
                             : posix_spawn(&pid, program.c_str(), &settings.actions, &settings.attributes,
                                           argv.data(), envp.data());
        if (rc != 0) return fail(std::string("cannot start ") + program + where + ": " + std::strerror(rc));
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
    try {
        std::thread(detail::run_child_io, shared, std::move(sender), out_fd, err_fd).detach();
    } catch (const std::system_error& error) {
        ::close(out_fd);
        ::close(err_fd);
        kill_and_reap();
        return fail(std::string("cannot start a thread for ") + program + ": " + error.what());
    }
    try {
        std::thread(detail::run_child_waiter, shared).detach();
    } catch (const std::system_error& error) {
        // Without a waiter the io thread would wait for the reap for ever: reap here and tell it.
        kill_and_reap();
        {
            std::lock_guard lock(shared->reap_mutex);
            shared->signal = SIGKILL;
            shared->reaped = true;
        }
        const std::uint64_t one = 1;
        (void)!::write(reaped_fd, &one, sizeof one);
        return fail(std::string("cannot start a thread for ") + program + ": " + error.what());
    }
    return SpawnedChild{std::make_shared<ChildProcess>(shared, stdin_write.release()), std::move(receiver)};
}

}  // namespace quelt
