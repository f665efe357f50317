#pragma once
// Child processes with piped standard streams. The output of a child arrives as events on one unbounded
// channel: every standard-output and standard-error line (in order within each stream), read failures, and
// finally `terminated`, sent only after the child has been reaped and both output streams have ended, so
// every line comes before it. The channel closes after `terminated`. Reading never waits for the consumer,
// so a child that writes a lot never stalls on us.
//
// The child is reaped as soon as it ends (no zombie is left), by a waiter thread of its own; the io thread
// reads both output pipes. Both threads are detached and end with the child and its pipes.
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

namespace quelt {

struct ChildEvent {
    enum class Kind { stdout_line, stderr_line, error, terminated };
    Kind kind;
    std::string data;  // one line's bytes without its line feed (a carriage return stays), or the error text
    std::optional<int> code, signal;  // for terminated: the exit code, or the signal that ended the child
};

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

    // Writes every byte, continuing after partial and interrupted writes. Blocks while the pipe is full
    // (the child is not reading); calls are serialised, so two writers' texts never interleave. Fails when
    // the child has closed its end (SIGPIPE must be ignored, see ignore_sigpipe) or stdin was closed here.
    [[nodiscard]] Result<void> write_stdin(std::string_view bytes);

    // Closes our end of the child's standard input; later writes fail. Idempotent.
    void close_stdin();

    // Sends SIGKILL unless the child has been reaped already, then closes standard input. The pid cannot
    // have been reused when the signal is sent. The child's end still arrives as `terminated`.
    [[nodiscard]] Result<void> kill();

    bool reaped() const;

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
};

struct SpawnedChild {
    std::shared_ptr<ChildProcess> child;
    Receiver<ChildEvent> events;
};

// The executable `name` in the running program's directory. Existence is not checked here; starting a
// missing one fails in spawn_child with the path in the error.
[[nodiscard]] Result<std::filesystem::path> sidecar_path(std::string_view name);

// Starts the child with piped stdin, stdout and stderr. The child inherits no descriptor other than those
// three and gets default signal dispositions and an empty signal mask. Any thread.
[[nodiscard]] Result<SpawnedChild> spawn_child(const ChildCommand& command);

// Ignores SIGPIPE for the whole process, so writing to a child that has gone fails instead of killing us.
// Call once at the start of the program, before other threads exist.
void ignore_sigpipe();

}  // namespace quelt
