/*
 * Holds the keep-awake state behind the link's mutex: a request records its word and prints it as
 * a prefixed line, a standard-input line that parses as a shell answer stores the status and bumps
 * the count, and readers get a copy taken under the lock.
 */
#include "keep_awake_link.hpp"

namespace demo {

namespace {

// Returns an empty view for an all-blank text; "  active\r" gives "active", so lines ending in a
// carriage return still match.
std::string_view trim_blanks(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\f\v";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

}  // namespace

void request_keep_awake(KeepAwakeLink& link, LineOutput& output, bool on) {
    std::string word = on ? "on" : "off";
    {
        std::lock_guard lock(link.mutex);
        link.view.requested = word;
    }
    // Printed after the lock is released, so the two mutexes are never held at once.
    print_stdout_line(output, std::string(keep_awake_request_prefix) + word);
}

std::optional<std::string> parse_shell_status_line(std::string_view line) {
    std::string_view text = trim_blanks(line);
    if (!text.starts_with(shell_status_prefix)) return std::nullopt;
    std::string_view word = trim_blanks(text.substr(shell_status_prefix.size()));
    if (word == "idle" || word == "active" || word == "unavailable") return std::string(word);
    return std::nullopt;
}

std::optional<std::string> note_shell_line(KeepAwakeLink& link, std::string_view line) {
    auto status = parse_shell_status_line(line);
    if (status) {
        std::lock_guard lock(link.mutex);
        link.view.shell_status = *status;
        ++link.view.shell_answers;
    }
    return status;
}

void note_stdin_closed(KeepAwakeLink& link) {
    std::lock_guard lock(link.mutex);
    link.view.stdin_open = false;
}

KeepAwakeView keep_awake_view(const KeepAwakeLink& link) {
    std::lock_guard lock(link.mutex);
    return link.view;
}

}  // namespace demo
