/*
 * Reads standard input in raw chunks on a detached thread and carries a partial line over to the
 * next chunk.
 */
#include "stdin_reader.hpp"

#include <unistd.h>

#include <cerrno>
#include <thread>

namespace demo {

namespace {

void read_lines(const std::function<void(const std::string&)>& on_line) {
    std::string pending;
    char buffer[4096];
    for (;;) {
        // Blocks until the shell writes or closes the pipe; that is this thread's whole job.
        ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // An interrupted read is retried; any other error, or end of file (0), ends the loop.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(got));
        std::size_t start = 0;
        for (std::size_t nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n', start)) {
            on_line(pending.substr(start, nl - start));
            start = nl + 1;
        }
        // Only the text after the last newline stays; e.g. "idle\nact" passes "idle" and keeps
        // "act" for the next chunk.
        pending.erase(0, start);
    }
    if (!pending.empty()) on_line(pending);
}

}  // namespace

void start_stdin_reader(std::function<void(const std::string&)> on_line, std::function<void()> on_closed) {
    std::thread([on_line = std::move(on_line), on_closed = std::move(on_closed)] {
        read_lines(on_line);
        on_closed();
    }).detach();
}

}  // namespace demo
