/*
 * Reads the backend's line protocol. classify_backend_stdout_line decodes and trims one
 * standard-output line, then maps the keep-awake or listening prefix to a typed request.
 * parse_port_text reads the port strictly, and main_address_of accepts the listening address only
 * when it parses with host 127.0.0.1. The standard-error helpers put the sidecar tag before each
 * line, trim trailing white space and end the line with a line feed. The batch form checks UTF-8
 * once for the whole batch and decodes line by line only when that check fails.
 */
#include "backend/backend_line_protocol.hpp"

#include "quelt/child_process.hpp"
#include "quelt/unicode.hpp"
#include "quelt/url.hpp"

namespace corvel {

std::optional<std::uint16_t> parse_port_text(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Checked after each digit, so the value before multiplying is at most 65535 and after it
        // at most 655359, far from overflow; "65536" fails on its last digit.
        if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

BackendStdoutLine classify_backend_stdout_line(std::string_view bytes) {
    const std::string decoded = quelt::utf8_lossy(bytes);
    const std::string_view text = quelt::trim_white_space(decoded);

    // A value other than on or off, such as "maybe", falls through to Ignored, because the
    // listening prefix cannot match the same text.
    if (text.starts_with(kKeepAwakePrefix)) {
        const std::string_view value = quelt::trim_white_space(text.substr(kKeepAwakePrefix.size()));
        if (value == "on") return BackendKeepAwake{true};
        if (value == "off") return BackendKeepAwake{false};
    }
    if (text.starts_with(kListeningPrefix)) {
        const std::string_view port_text = quelt::trim_white_space(text.substr(kListeningPrefix.size()));
        return BackendListening{std::string(kListeningAddressPrefix) + std::string(port_text),
                                parse_port_text(port_text)};
    }
    return BackendIgnored{};
}

std::optional<std::string> main_address_of(const BackendListening& line) {
    auto url = quelt::parse_url(line.address_text);
    if (!url || url->hostname() != kListeningHost) return std::nullopt;
    return line.address_text;
}

void append_backend_stderr(std::string& out, std::string_view bytes) {
    out += kBackendStderrTag;
    // Valid input is trimmed and appended directly, without building the decoded string that
    // utf8_lossy returns.
    if (quelt::is_valid_utf8(bytes)) {
        out += quelt::trim_white_space_end(bytes);
    } else {
        const std::string decoded = quelt::utf8_lossy(bytes);
        out += quelt::trim_white_space_end(decoded);
    }
    out += '\n';
}

std::size_t append_backend_stderr_lines(std::string& out, std::string_view batch) {
    // A line feed never sits inside a valid sequence, so every line of a valid batch is valid.
    const bool valid = quelt::is_valid_utf8(batch);
    std::size_t lines = 0;
    quelt::for_each_child_line(batch, [&](std::string_view line) {
        if (valid) {
            out += kBackendStderrTag;
            out += quelt::trim_white_space_end(line);
            out += '\n';
        } else {
            append_backend_stderr(out, line);
        }
        ++lines;
    });
    return lines;
}

std::string format_backend_stderr(std::string_view bytes) {
    std::string line;
    append_backend_stderr(line, bytes);
    return line;
}

}  // namespace corvel
