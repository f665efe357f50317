/*
 * Writes a line, its newline and a flush under one mutex that both streams share.
 */
#include "line_output.hpp"

#include <cstdio>

namespace demo {

namespace {

void print_line(LineOutput& output, std::FILE* stream, std::string_view line) {
    std::lock_guard lock(output.mutex);
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    // Flushing each line matters because a piped stdout is fully buffered.
    std::fflush(stream);
}

}  // namespace

void print_stdout_line(LineOutput& output, std::string_view line) { print_line(output, stdout, line); }

void print_stderr_line(LineOutput& output, std::string_view line) { print_line(output, stderr, line); }

}  // namespace demo
