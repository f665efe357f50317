#pragma once
// What a child's handle, its io thread and its waiter thread share. Internal to the child-process files.
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "process/child_process_group_guard.hpp"
#include "quelt/channel.hpp"
#include "quelt/child_process.hpp"

namespace quelt::detail {

struct ChildShared {
    ChildShared(int child_pid, bool leads_group, int reaped_wake_fd, std::function<bool()> gate,
                int gate_wake_fd, GroupGuard group_guard, int supervisor_fd = -1, int program_fd = -1)
        : pid(child_pid),
          own_group(leads_group),
          reaped_fd(reaped_wake_fd),
          stderr_gate(std::move(gate)),
          stderr_gate_wake_fd(gate_wake_fd),
          guard(group_guard),
          supervisor_socket(supervisor_fd),
          program_exit_fd(program_fd) {}
    ~ChildShared() {
        if (reaped_fd >= 0) ::close(reaped_fd);
        if (guard.fd >= 0) ::close(guard.fd);
        if (supervisor_socket >= 0) ::close(supervisor_socket);
        if (program_exit_fd >= 0) ::close(program_exit_fd);
    }
    ChildShared(const ChildShared&) = delete;
    ChildShared& operator=(const ChildShared&) = delete;

    const int pid;
    const bool own_group;  // the child leads a process group whose number is its pid
    // An eventfd the waiter signals once the child is reaped (or cannot be waited for), for the io thread.
    const int reaped_fd;
    const std::function<bool()> stderr_gate;  // see ChildCommand; may be empty
    const int stderr_gate_wake_fd;            // see ChildCommand; not ours to close
    // The group's guard, for a tied child that leads its group; pid -1 when there is none. The waiter
    // reaps it after the group's SIGKILL; its descriptor is ours.
    const GroupGuard guard;
    // For a child started through the supervisor (then `pid` is the supervisor's): our end of its socket.
    // Shutting it down asks the supervisor to kill the program and every descendant; SIGKILL would end the
    // supervisor alone. -1: not supervised.
    const int supervisor_socket;
    // For a supervised child: a pidfd of the program itself, from the supervisor; readable once the program
    // has ended, before the supervisor's sweep and end. -1: not supervised, or the system has no pidfd.
    const int program_exit_fd;

    // Held while the child is reaped and by with_unreaped_pid/send_signal, so the pid cannot be reused
    // under them.
    mutable std::mutex reap_mutex;
    mutable std::condition_variable reaped_changed;
    bool reaped = false;                    // guarded by reap_mutex
    std::optional<int> code;                // guarded by reap_mutex; set before reaped
    std::optional<int> signal;              // guarded by reap_mutex; set before reaped
    std::optional<std::string> wait_error;  // guarded by reap_mutex; the waiter could not wait
};

// Thread bodies, started by spawn_child. The io thread owns the sender and sends every event, `terminated`
// included, once the waiter has signalled the reap.
void run_child_io(std::shared_ptr<ChildShared> shared, Sender<ChildEvent> events, int stdout_fd,
                  int stderr_fd);
void run_child_waiter(std::shared_ptr<ChildShared> shared);

}  // namespace quelt::detail
