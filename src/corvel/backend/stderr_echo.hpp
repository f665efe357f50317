#pragma once
// The echo of the backend's standard error on ours: a queue capped in bytes and a writer thread of its own,
// so that the backend's protocol lines never wait behind the echo and a standard error that nobody reads
// holds up nothing else, the exit included. While the queue is full the gate stops the reading of the
// backend's standard error (the backend waits, as it would for cat); once our standard error has taken
// nothing for kStderrEchoStuckAfter, text is counted instead of queued, and the count is reported in one
// line when the echo gets going again.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "quelt/error.hpp"

namespace corvel {

// What the echo holds while standard error is read more slowly than the backend writes.
inline constexpr std::size_t kStderrEchoQueueBytes = 1024 * 1024;
// Beyond the gate's cap, room for what the child channel already holds when the gate closes.
inline constexpr std::size_t kStderrEchoHardLimitBytes = 16 * 1024 * 1024;
inline constexpr auto kStderrEchoStuckAfter = std::chrono::seconds(2);
// Room the echo leaves in a standard-error pipe, so the shell's own messages never block behind it.
inline constexpr std::size_t kStderrEchoPipeReserve = 16 * 1024;
inline constexpr std::string_view kStderrEchoThreadName = "corvel-echo";

class StderrEcho {
public:
    struct Shared;
    explicit StderrEcho(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    StderrEcho(StderrEcho&&) noexcept = default;
    StderrEcho& operator=(StderrEcho&&) noexcept = default;
    // Lets the thread write what is queued and end.
    ~StderrEcho();

    // Queues `text`, which holds `lines` whole lines, without ever waiting for the writer. While the writer
    // is stuck, or beyond the hard limit, the lines are counted as not echoed instead. Any thread.
    void push(std::string text, std::size_t lines);

    // An empty string, with the room of one the writer has finished with when there is one, to build the
    // next push in. Any thread.
    std::string spare_buffer();

    // For the child's stderr_gate: true while the queue has room, or the writer is stuck (then reading on
    // just counts lines). Any thread.
    std::function<bool()> gate() const;
    // For the child's stderr_gate_wake_fd: readable once the queue has emptied after the gate closed. Open
    // as long as the gate() function exists. -1 when none could be made (the gate is then only polled).
    int gate_wake_fd() const;

private:
    std::shared_ptr<Shared> shared_;
};

// Starts the writer thread "corvel-echo" for descriptor `fd` (standard error). A pipe or FIFO is written
// through a non-blocking descriptor of its own, and only while more than kStderrEchoPipeReserve bytes of it
// are free (it is enlarged to 1 MiB where the system allows); anything else is written as it is. Fails with
// "spawn echo thread: " and the system's error.
[[nodiscard]] quelt::Result<StderrEcho> start_stderr_echo(int fd = 2);

// The line that reports `count` lines that could not be echoed.
std::string unechoed_lines_note(std::size_t count);

}  // namespace corvel
