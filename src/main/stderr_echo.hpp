#pragma once
// The echo of the backend's standard error on ours: a queue capped in bytes and a writer thread of its own,
// so that the backend's protocol lines never wait behind the echo and a standard error that nobody reads
// holds up nothing else, the exit included. Text that finds the queue full is counted, and the count is
// reported in one line once the echo gets going again.
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "quelt/error.hpp"

namespace corvel {

inline constexpr std::size_t kStderrEchoQueueBytes = 1024 * 1024;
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

    // Queues `text`, which holds `lines` whole lines, without ever waiting for the writer. When the queue
    // cannot take it, the lines are counted as not echoed instead. Any thread.
    void push(std::string text, std::size_t lines);

private:
    std::shared_ptr<Shared> shared_;
};

// Starts the writer thread "corvel-echo" for descriptor `fd` (standard error). A pipe or FIFO is written
// through a non-blocking descriptor of its own, and only while more than kStderrEchoPipeReserve bytes of it
// are free; anything else is written as it is. Fails with "spawn echo thread: " and the system's error.
quelt::Result<StderrEcho> start_stderr_echo(int fd = 2);

// The line that reports `count` lines that could not be echoed.
std::string unechoed_lines_note(std::size_t count);

}  // namespace corvel
