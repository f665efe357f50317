#include "backend/backend_end_text.hpp"

#include <string.h>

#include "backend/terminal_escapes.hpp"
#include "quelt/child_process.hpp"

namespace corvel {

namespace {

struct Words {
    const char* title;
    const char* status;        // followed by the status and "."
    const char* signal;        // followed by the signal's name and "."
    const char* unknown;       // how it ended is not known
    const char* start_failed;  // followed by the error and "."
    const char* restart;
    const char* quit;
};

constexpr Words kEnglish{"The Corvel service stopped",
                         "It ended with status ",
                         "It was stopped by signal ",
                         "It ended.",
                         "It could not be started again: ",
                         "Restart",
                         "Quit"};
constexpr Words kSpanish{"El servicio de Corvel se detuvo",
                         "Terminó con el código ",
                         "Fue detenido por la señal ",
                         "Terminó.",
                         "No se pudo iniciar de nuevo: ",
                         "Reiniciar",
                         "Salir"};

const Words& words(bool spanish) { return spanish ? kSpanish : kEnglish; }

bool is_trailing_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The longest prefix of valid UTF-8 text of at most `limit` bytes.
std::string_view cut_at_character(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    // Step back over continuation bytes to the start of the character that would be cut.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace

std::string signal_name(int signal) {
    // sigabbrev_np knows the names without "SIG"; it has none for real-time signals.
    if (const char* abbrev = ::sigabbrev_np(signal)) return std::string("SIG") + abbrev;
    return std::to_string(signal);
}

std::string backend_end_line(const BackendEnd& end) {
    std::string line(kBackendNoteTag);
    if (end.code) {
        line += "ended with status " + std::to_string(*end.code);
    } else if (end.signal) {
        line += "ended by signal " + signal_name(*end.signal);
    } else {
        line += "ended";
    }
    return line + "\n";
}

std::string dialog_line(std::string_view bytes) {
    std::string text = strip_terminal_escapes(bytes);
    // A line feed is not a character of a line; the escapes' rule keeps them for whole texts.
    std::erase(text, '\n');
    while (!text.empty() && is_trailing_space(text.back())) text.pop_back();
    return std::string(cut_at_character(text, kBackendTailLineBytes));
}

void StderrTail::add(std::string_view line) {
    // Raw, but bounded: four bytes per character is the most a cut line can need before it is decoded.
    lines_.emplace_back(line.substr(0, kBackendTailLineBytes * 4));
    while (lines_.size() > kBackendTailLines) lines_.pop_front();
}

void StderrTail::add_lines(std::string_view data) {
    // A final line feed ends the last line rather than starting another, so it does not count.
    std::size_t start = data.size() - (data.ends_with('\n') ? 1 : 0);
    std::size_t kept = 1;  // the lines from `start` on: the last one so far
    while (kept <= kBackendTailLines) {
        const std::size_t feed = start == 0 ? std::string_view::npos : data.rfind('\n', start - 1);
        if (feed == std::string_view::npos) {
            start = 0;
            break;
        }
        start = feed;
        if (kept == kBackendTailLines) {
            ++start;  // the line after this feed is the oldest that stays
            break;
        }
        ++kept;
    }
    quelt::for_each_child_line(data.substr(start), [this](std::string_view line) { add(line); });
}

BackendStoppedTexts backend_stopped_texts(const BackendEnd& end, const std::deque<std::string>& tail,
                                          bool spanish) {
    const Words& w = words(spanish);
    std::string message;
    if (end.code) {
        message = w.status + std::to_string(*end.code) + ".";
    } else if (end.signal) {
        message = w.signal + signal_name(*end.signal) + ".";
    } else {
        message = w.unknown;
    }
    if (!tail.empty()) {
        message += "\n";
        for (const auto& line : tail) message += "\n" + dialog_line(line);
    }
    return {w.title, std::move(message), w.restart, w.quit};
}

BackendStoppedTexts backend_restart_failed_texts(std::string_view error, bool spanish) {
    const Words& w = words(spanish);
    std::string message = w.start_failed + dialog_line(error) + ".";
    return {w.title, std::move(message), w.restart, w.quit};
}

}  // namespace corvel
