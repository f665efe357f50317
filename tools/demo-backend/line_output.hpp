#pragma once
// One whole line at a time on standard output or standard error, flushed at once: the shell reads both
// streams line by line, and a half-written line from two threads would be a corrupt message.

#include <mutex>
#include <string_view>

namespace demo {

struct LineOutput {
    std::mutex mutex;
};

// Any thread. Write failures (the shell has gone) are ignored; SIGPIPE is ignored process-wide.
void print_stdout_line(LineOutput& output, std::string_view line);
void print_stderr_line(LineOutput& output, std::string_view line);

}  // namespace demo
