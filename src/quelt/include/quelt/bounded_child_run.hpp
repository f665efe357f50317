#pragma once
// Runs a short-lived system command to completion with its output captured and its wait bounded.
// Used for the login shell and "defaults"; any thread may call it (it blocks the caller).
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "quelt/error.hpp"
#include "quelt/unique_fd.hpp"

namespace quelt {

struct BoundedChildRequest {
    // Looked up through the calling process's PATH when it holds no "/".
    std::string program;
    // The arguments after the program name.
    std::vector<std::string> args;
    // Variables set or replaced for the child only, "NAME" and value; the rest is inherited.
    std::vector<std::pair<std::string, std::string>> extra_env;
    // Working directory of the child; the caller's own when absent.
    std::optional<std::string> cwd;
    // How long to wait before the child's whole process group is ended.
    std::chrono::milliseconds timeout{10'000};
};

// How long a group that was sent SIGTERM (at the bound, or by end_bounded_child) has before SIGKILL.
inline constexpr std::chrono::milliseconds kBoundedChildGrace{500};

// What the waiting thread and a thread that ends the child early share: the group's number may be signalled
// only while its leader is unreaped, so that it cannot have been handed to another group.
struct BoundedChildLife {
    explicit BoundedChildLife(pid_t child) : pid(child) {}
    const pid_t pid;
    std::mutex mutex;
    std::condition_variable changed;
    bool reaped = false;  // guarded by mutex
    bool ending = false;  // guarded by mutex: the group is being ended, so none of it may outlive the leader
};

struct BoundedChildOutput {
    bool timed_out = false;  // the bound was reached and the process group was ended
    int wait_status = 0;     // as waitpid reports it
    std::string stdout_bytes;
    std::string stderr_bytes;

    bool exited_with_success() const;
};

// A child that start_bounded_child has started and nobody has waited for yet.
struct StartedBoundedChild {
    pid_t pid = -1;
    quelt::UniqueFd stdout_read, stderr_read, pidfd;  // the pipes non-blocking; pidfd may be -1
    std::chrono::steady_clock::time_point deadline;   // start plus the request's timeout
    std::shared_ptr<BoundedChildLife> life;           // kept by whoever may end the child early
};

// The first half of run_bounded_child: starts the child and returns at once. The environment is read
// here, on the calling thread.
[[nodiscard]] quelt::Result<StartedBoundedChild> start_bounded_child(const BoundedChildRequest& request);

// The second half: reads the output and waits until the child has exited or the deadline has passed, as
// run_bounded_child describes. Touches neither the environment nor anything the caller's thread owns, so
// it may run on another thread than the start.
[[nodiscard]] quelt::Result<BoundedChildOutput> finish_bounded_child(StartedBoundedChild child);

// Ends a started child's whole process group before its bound (at exit): SIGTERM, up to `grace` for the
// leader to end, then SIGKILL; the waiting thread then kills what is left of the group before it reaps the
// leader. Nothing when the child has been reaped already. Blocks for at most `grace`; any thread.
void end_bounded_child(BoundedChildLife& life, std::chrono::milliseconds grace = kBoundedChildGrace);

// Starts the child in a session of its own (so it has no controlling terminal and its descendants can be
// ended as one group), with standard input from /dev/null, and reads both output pipes together so a
// child that fills one of them cannot stall. The wait ends when the child has exited (output it left in
// the pipes is drained; descendants that keep the pipes open are not waited for, nor ended) or at the
// bound, where the group gets SIGTERM and, kBoundedChildGrace later, SIGKILL.
// Fails with the system's error text when the child cannot be started or waited for.
[[nodiscard]] quelt::Result<BoundedChildOutput> run_bounded_child(const BoundedChildRequest& request);

// "10 s" or "250 ms": the bound as the failure texts show it.
std::string describe_bound(std::chrono::milliseconds timeout);

}  // namespace quelt
