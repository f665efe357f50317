#pragma once
// Reads the shell's lines from standard input on a thread of its own.

#include <functional>
#include <string>

namespace demo {

// Starts a detached thread that calls on_line for every line (without its line break; a last line without
// a break still counts) and then on_closed once standard input reaches its end or fails. The callbacks run
// on that thread and must keep alive whatever they capture. Call from any thread, once.
void start_stdin_reader(std::function<void(const std::string&)> on_line, std::function<void()> on_closed);

}  // namespace demo
