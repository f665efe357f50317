#pragma once
// What a child's handle, its io thread and its waiter thread share. Internal to the child-process files.
#include <mutex>
#include <optional>

#include "quelt/channel.hpp"
#include "quelt/child_process.hpp"

namespace quelt::detail {

struct ChildShared {
    explicit ChildShared(int child_pid) : pid(child_pid) {}

    const int pid;

    // Held while the child is reaped and by with_unreaped_pid/kill, so the pid cannot be reused under them.
    std::mutex reap_mutex;
    bool reaped = false;  // guarded by reap_mutex

    // `terminated` waits for two parts: the io thread's end of output and the waiter's reap.
    std::mutex finish_mutex;
    int parts_left = 2;         // guarded by finish_mutex
    std::optional<int> code;    // guarded by finish_mutex
    std::optional<int> signal;  // guarded by finish_mutex
};

// Called by each of the two parts when it is done; the last one sends `terminated`.
void finish_part(ChildShared& shared, const Sender<ChildEvent>& events);

// Thread bodies, started by spawn_child. Each owns its copy of the sender and drops it when done.
void run_child_io(std::shared_ptr<ChildShared> shared, Sender<ChildEvent> events, int stdout_fd,
                  int stderr_fd);
void run_child_waiter(std::shared_ptr<ChildShared> shared, Sender<ChildEvent> events);

}  // namespace quelt::detail
