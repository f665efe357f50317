#pragma once
// The backend's line protocol, read side: what one standard-output line asks for, and how a
// standard-error line is echoed. Pure; any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace corvel {

inline constexpr std::string_view kKeepAwakePrefix = "TORVA_AGENT_KEEP_AWAKE ";      // 23 bytes
inline constexpr std::string_view kListeningPrefix = "TORVA_AGENT_LISTENING port=";  // 27 bytes
inline constexpr std::string_view kListeningAddressPrefix = "http://127.0.0.1:";
inline constexpr std::string_view kListeningHost = "127.0.0.1";
inline constexpr std::string_view kBackendStderrTag = "[sidecar] ";

// "TORVA_AGENT_KEEP_AWAKE on" / "off".
struct BackendKeepAwake {
    bool on = false;
    friend bool operator==(const BackendKeepAwake&, const BackendKeepAwake&) = default;
};

// "TORVA_AGENT_LISTENING port=...". The caller navigates "main" to `main_address_of` the line, and creates
// the floating windows only when `port` holds a number.
struct BackendListening {
    std::string address_text;           // "http://127.0.0.1:" followed by the port text as written
    std::optional<std::uint16_t> port;  // the port text read strictly; nullopt when it is no number
    friend bool operator==(const BackendListening&, const BackendListening&) = default;
};

struct BackendIgnored {
    friend bool operator==(const BackendIgnored&, const BackendIgnored&) = default;
};

using BackendStdoutLine = std::variant<BackendIgnored, BackendKeepAwake, BackendListening>;

// One line of the backend's standard output (without its line break), as raw bytes.
BackendStdoutLine classify_backend_stdout_line(std::string_view bytes);

// Where "main" goes for a listening line: its address, when that parses as an absolute URL whose host is
// 127.0.0.1. Port text such as "1@127.0.0.2:80/" turns the fixed prefix into user information of an address
// on another host; such a line moves nothing.
std::optional<std::string> main_address_of(const BackendListening& line);

// An optional "+", then one or more ASCII digits, at most 65535; anything else is no number.
std::optional<std::uint16_t> parse_port_text(std::string_view text);

// "[sidecar] ", the line decoded (bad UTF-8 as U+FFFD) without trailing white space, and "\n".
std::string format_backend_stderr(std::string_view bytes);

// The same, appended to `out` (the echo builds one read's lines in one piece).
void append_backend_stderr(std::string& out, std::string_view bytes);

// Each line of a child's line batch (see quelt::for_each_child_line) so formatted and appended to `out`;
// returns how many lines there were. UTF-8 is checked once for the whole batch where it is all valid.
std::size_t append_backend_stderr_lines(std::string& out, std::string_view batch);

}  // namespace corvel
