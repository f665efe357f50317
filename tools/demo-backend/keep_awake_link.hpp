#pragma once
// The keep-awake conversation with the shell: requests go out on standard output, the shell's answers come
// back on standard input, and the page sees the latest of both.

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "line_output.hpp"

namespace demo {

inline constexpr std::string_view keep_awake_request_prefix = "TORVA_AGENT_KEEP_AWAKE ";
inline constexpr std::string_view shell_status_prefix = "CORVEL_SHELL_KEEP_AWAKE ";

struct KeepAwakeView {
    std::optional<std::string> requested;     // "on" / "off": what this backend asked for last
    std::optional<std::string> shell_status;  // "idle" / "active" / "unavailable": the shell's last answer
    std::size_t shell_answers = 0;
    bool stdin_open = true;
};

struct KeepAwakeLink {
    mutable std::mutex mutex;
    KeepAwakeView view;
};

// Any thread: prints the request line and remembers it.
void request_keep_awake(KeepAwakeLink& link, LineOutput& output, bool on);

// The shell's status word when the line is one of its keep-awake answers ("idle", "active", "unavailable"),
// else nullopt. Blanks around the line and around the word are allowed. Any thread.
std::optional<std::string> parse_shell_status_line(std::string_view line);

// Stdin reader thread: records an answer; returns the status word when the line was one.
std::optional<std::string> note_shell_line(KeepAwakeLink& link, std::string_view line);
void note_stdin_closed(KeepAwakeLink& link);

// Any thread.
KeepAwakeView keep_awake_view(const KeepAwakeLink& link);

}  // namespace demo
