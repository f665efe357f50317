#pragma once
// What the user is told when the backend ends while the shell goes on: the standard-error line, and the
// texts of the dialog that offers to start it again, in English or Spanish. Pure; any thread.
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "backend/backend_line_protocol.hpp"

namespace corvel {

// The backend's last standard-error lines the dialog shows, and how much of each.
inline constexpr std::size_t kBackendTailLines = 20;
inline constexpr std::size_t kBackendTailLineBytes = 400;

// How the backend ended, as the reaper saw it: an exit status, a signal, or (neither) not known.
struct BackendEnd {
    std::optional<int> code;
    std::optional<int> signal;
};

// "SIGSEGV" for 11; the number alone for a signal without a name.
std::string signal_name(int signal);

// "[backend] ended with status 3\n" / "[backend] ended by signal SIGSEGV\n" / "[backend] ended\n".
std::string backend_end_line(const BackendEnd& end);

// One line of the backend's standard error as the dialog shows it: decoded as UTF-8 (bad bytes as
// U+FFFD), terminal escape sequences and control characters dropped, trailing white space trimmed, cut
// to kBackendTailLineBytes on a character boundary. Plain text: the dialog never reads it as markup.
std::string dialog_line(std::string_view bytes);

// The last kBackendTailLines lines of the backend's standard error, raw. Not thread-safe.
class StderrTail {
public:
    void add(std::string_view line);
    // Adds each line of one line event's data (as quelt::for_each_child_line splits it), looking only at
    // the lines that can stay: the same lines as adding every one, at the cost of the last few.
    void add_lines(std::string_view data);
    const std::deque<std::string>& lines() const { return lines_; }

private:
    std::deque<std::string> lines_;
};

struct BackendStoppedTexts {
    std::string title;    // "The Corvel service stopped"
    std::string message;  // how it ended, then the tail
    std::string restart;  // the default button
    std::string quit;
};

// The dialog after the backend ended on its own; `tail` as kept by StderrTail.
BackendStoppedTexts backend_stopped_texts(const BackendEnd& end, const std::deque<std::string>& tail,
                                          bool spanish);

// The dialog again after a restart could not start the backend; `error` is the start's error text.
BackendStoppedTexts backend_restart_failed_texts(std::string_view error, bool spanish);

}  // namespace corvel
