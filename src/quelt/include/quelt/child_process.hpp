#pragma once
// Child processes with piped standard streams. The output of a child arrives as events on one channel with
// a capacity (a consumer that falls behind holds the child's writes back, never our memory): the complete
// lines of each read, per stream (in order within each stream), read failures and dropped over-long
// lines, and `terminated` once the child has been reaped, after every line it wrote before its end. Lines
// written later by descendants that still hold its pipes follow `terminated`; the channel closes when both
// output streams have ended as well.
//
// The child is reaped as soon as it ends (no zombie is left), by a waiter thread of its own; the io thread
// reads both output pipes. Both threads are detached and end with the child and its pipes.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quelt/channel.hpp"
#include "quelt/error.hpp"
#include "quelt/unique_fd.hpp"

namespace quelt {

// The longest line handed over. A longer standard-error line is split into pieces of this length, so none
// of it is lost; a longer standard-output line is dropped with an `error` event saying so.
inline constexpr std::size_t kMaxChildLineBytes = 64 * 1024;

// Events per child channel before the io thread waits for its consumer (each holds at most one read).
inline constexpr std::size_t kChildEventCapacity = 64;
// How often a closed standard-error gate is asked again: without a wake descriptor, and with one (for what
// its owner does not signal, such as a deadline passing).
inline constexpr std::chrono::milliseconds kChildGateRecheck{5};
inline constexpr std::chrono::milliseconds kChildGateRecheckWoken{100};

struct ChildEvent {
    enum class Kind { stdout_lines, stderr_lines, error, terminated };
    Kind kind;
    // For the two line kinds: one or more lines, each followed by a line feed (a carriage return before it
    // stays; a last line that had none gets one), see for_each_child_line. For error: the error text.
    std::string data;
    std::optional<int> code, signal;  // for terminated: the exit code, or the signal that ended the child
};

// Calls fn(std::string_view line) for each line of a line event's data, without its line feed.
template <class Fn>
void for_each_child_line(std::string_view data, Fn&& fn) {
    while (!data.empty()) {
        const std::size_t end = data.find('\n');
        if (end == std::string_view::npos) {
            fn(data);
            return;
        }
        fn(data.substr(0, end));
        data.remove_prefix(end + 1);
    }
}

namespace detail {
struct ChildShared;
}

// A shared handle to a started child. Every member may be called from any thread. Dropping the last handle
// closes the child's standard input (the child sees end of input) but neither kills nor waits for it.
class ChildProcess {
public:
    ChildProcess(std::shared_ptr<detail::ChildShared> shared, int stdin_fd);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    int pid() const;

    // Writes every byte, continuing after partial and interrupted writes. Waits while the pipe is full
    // (the child is not reading); calls are serialised, so two writers' texts never interleave. Fails when
    // the child has closed its end (SIGPIPE must be ignored, see ignore_sigpipe) or stdin was closed here.
    [[nodiscard]] Result<void> write_stdin(std::string_view bytes);

    // Writes `bytes` only if the pipe has room for all of them now, never waiting: true when written,
    // false when the child is not reading and the pipe is too full (nothing was written). Texts up to
    // PIPE_BUF (4096) bytes go whole or not at all; a longer one that finds only part of the room is
    // finished with a wait like write_stdin. Fails like write_stdin.
    [[nodiscard]] Result<bool> try_write_stdin(std::string_view bytes);

    // Closes our end of the child's standard input; later writes fail. Idempotent.
    void close_stdin();

    // Sends `signal` to the child, and to every process of its group when it leads one of its own
    // (ChildCommand::own_process_group), unless the child has been reaped already, so the pid cannot have
    // been reused when the signal is sent. True when it went out.
    bool send_signal(int signal);

    // send_signal(SIGKILL), then closes standard input, so the child cannot take the closed input for a
    // request to end; a supervised child is waited for first, up to two seconds. The child's end still
    // arrives as `terminated`.
    [[nodiscard]] Result<void> kill();

    bool reaped() const;

    // Waits until the child has been reaped, at most `timeout`; true when it has.
    bool wait_reaped_for(std::chrono::milliseconds timeout) const;

    // A descriptor of our own (a pidfd) that becomes readable the moment the program has ended: for a
    // supervised child the program's own end, which comes before the supervisor has swept the program's
    // descendants and ended (they are still swept, even if we have ended by then). Invalid when the child
    // has been reaped already or the system has no pidfd; then wait_reaped_for is what is left.
    [[nodiscard]] UniqueFd open_exit_fd();

    // Runs fn(pid) while holding off the reaper, only if the child has not been reaped yet, so the pid still
    // names this child (perhaps a zombie) for the whole of fn. Returns whether fn ran. fn must not wait for
    // this child's own end, and must not call with_unreaped_pid, kill or reaped on this handle.
    bool with_unreaped_pid(const std::function<void(int pid)>& fn);

private:
    std::shared_ptr<detail::ChildShared> shared_;
    std::mutex stdin_mutex_;
    int stdin_fd_;  // -1 once closed; guarded by stdin_mutex_
};

struct ChildCommand {
    std::filesystem::path program;  // a path, or a bare name looked up in PATH
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;  // added to the inherited environment, in order
    std::optional<std::filesystem::path> cwd;
    // The child leads a process group of its own, which its descendants join unless they leave it. Signals
    // from send_signal and kill reach the whole group, and once the child has ended the rest of its group
    // gets SIGKILL (before the reap, so the group's number is still ours), so no descendant outlives it.
    bool own_process_group = false;
    // While this returns false the child's standard error is not read, so the child's writes to it wait as
    // they would for any slow reader, and its standard output still flows. Unset: always read. Called on the
    // io thread; while it says no, again whenever stderr_gate_wake_fd becomes readable, and at the latest
    // after kChildGateRecheck (kChildGateRecheckWoken with a wake descriptor).
    std::function<bool()> stderr_gate = nullptr;
    // A descriptor (an eventfd) that the gate's owner makes readable when the gate may have opened; the io
    // thread drains it. It must stay open as long as stderr_gate exists (let the gate own it). -1: none.
    int stderr_gate_wake_fd = -1;
    // Delivered to the child when the thread that started it ends: start from a thread that lives as long
    // as the process (the main thread), and the child gets it however the process ends, SIGKILL included.
    // With own_process_group, a guard process (/bin/sh) in the child's group then kills what is left of
    // the group when our process ends; a descendant that leaves the group (setsid) is beyond its reach.
    std::optional<int> parent_death_signal = std::nullopt;
    // When set, the child is started through this supervisor (kSupervisorProgram, beside ours): a process
    // of ours that leads a group of its own, becomes a child subreaper and runs the program, leading a
    // group of its own, as its child. Orphaned descendants of the program are reparented to it and reaped;
    // signals from send_signal reach the supervisor, which passes them on to the program's group; once the
    // program has ended, or kill() is called, or our process ends however it ends (SIGKILL included), the
    // supervisor kills the program's group and every descendant, then ends as the program ended. So
    // nothing the program starts outlives it or us, whatever group or session it moves to. pid() and the
    // `terminated` event are the supervisor's. Replaces parent_death_signal and its guard, which it ignores.
    std::optional<std::filesystem::path> supervisor = std::nullopt;
};

// The supervisor's file name in the bundle.
inline constexpr std::string_view kSupervisorProgram = "quelt-supervisor";

struct SpawnedChild {
    std::shared_ptr<ChildProcess> child;
    Receiver<ChildEvent> events;
};

// The executable `name` in the running program's directory. Existence is not checked here; starting a
// missing one fails in spawn_child with the path in the error.
[[nodiscard]] Result<std::filesystem::path> path_beside_program(std::string_view name);

// Starts the child with piped stdin, stdout and stderr. The child inherits no descriptor other than those
// three and gets default signal dispositions and an empty signal mask. Any thread.
[[nodiscard]] Result<SpawnedChild> spawn_child(const ChildCommand& command);

// Ignores SIGPIPE for the whole process, so writing to a child that has gone fails instead of killing us.
// Call once at the start of the program, before other threads exist.
void ignore_sigpipe();

}  // namespace quelt
