/*
 * Checks how the backend's stdout lines are read and how its stderr lines are formatted.
 * classify_backend_stdout_line turns one line into a BackendStdoutLine variant: a keep-awake
 * switch, a listening notice, or ignored. A listening notice holds an address text built from the
 * raw port text and a port parsed by parse_port_text. main_address_of then decides whether a
 * listening notice gives a usable address on 127.0.0.1. format_backend_stderr tags a single stderr
 * line, and append_backend_stderr_lines must match splitting a batch with
 * quelt::for_each_child_line and formatting each piece.
 */
#include "backend/backend_line_protocol.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quelt/child_process.hpp"

namespace {

using corvel::BackendIgnored;
using corvel::BackendKeepAwake;
using corvel::BackendListening;
using corvel::BackendStdoutLine;

// Renders a result as text for failure messages. Anything that is neither ignored nor keep-awake
// is treated as a listening notice.
std::string describe(const BackendStdoutLine& line) {
    if (std::holds_alternative<BackendIgnored>(line)) return "ignored";
    if (const auto* k = std::get_if<BackendKeepAwake>(&line))
        return k->on ? "keep-awake on" : "keep-awake off";
    const auto& l = std::get<BackendListening>(line);
    return "listening [" + l.address_text + "] " + (l.port ? std::to_string(*l.port) : "no port");
}

// The expected result is a whole variant, compared with == so that both the alternative and its
// fields must match.
struct Case {
    std::string line;
    BackendStdoutLine expected;
};

// The line is trimmed of leading and trailing whitespace, including the carriage return and
// non-ASCII spaces such as the no-break space. For keep-awake, the word after the prefix must be
// exactly lowercase on or off, and the prefix must be followed by a space rather than a tab. For
// listening, "TORVA_AGENT_LISTENING port=" must match exactly. A port that fails to parse still
// gives a listening result: its address text keeps the raw text, with bad bytes shown as U+FFFD,
// and its port is empty.
TEST(ClassifyBackendStdoutLine, Table) {
    const std::vector<Case> cases = {
        {"TORVA_AGENT_KEEP_AWAKE on", BackendKeepAwake{true}},
        {"TORVA_AGENT_KEEP_AWAKE off", BackendKeepAwake{false}},
        {"  \tTORVA_AGENT_KEEP_AWAKE on  \r", BackendKeepAwake{true}},
        {"TORVA_AGENT_KEEP_AWAKE    off", BackendKeepAwake{false}},
        {"TORVA_AGENT_KEEP_AWAKE \xE3\x80\x80on\xC2\xA0", BackendKeepAwake{true}},
        {"TORVA_AGENT_KEEP_AWAKE ON", BackendIgnored{}},
        {"TORVA_AGENT_KEEP_AWAKE Off", BackendIgnored{}},
        {"TORVA_AGENT_KEEP_AWAKE", BackendIgnored{}},   // 22 bytes after trimming
        {"TORVA_AGENT_KEEP_AWAKE ", BackendIgnored{}},  // trimmed to the 22-byte word
        {"TORVA_AGENT_KEEP_AWAKE yes", BackendIgnored{}},
        {"TORVA_AGENT_KEEP_AWAKE on please", BackendIgnored{}},
        {"TORVA_AGENT_KEEP_AWAKE\ton", BackendIgnored{}},  // the prefix ends with a space, not a tab
        {"torva_agent_keep_awake on", BackendIgnored{}},
        {"TORVA_AGENT_LISTENING port=4123", BackendListening{"http://127.0.0.1:4123", 4123}},
        {"  TORVA_AGENT_LISTENING port=  4123 \r", BackendListening{"http://127.0.0.1:4123", 4123}},
        {"TORVA_AGENT_LISTENING port=+8080", BackendListening{"http://127.0.0.1:+8080", 8080}},
        {"TORVA_AGENT_LISTENING port=0", BackendListening{"http://127.0.0.1:0", 0}},
        {"TORVA_AGENT_LISTENING port=00080", BackendListening{"http://127.0.0.1:00080", 80}},
        {"TORVA_AGENT_LISTENING port=65535", BackendListening{"http://127.0.0.1:65535", 65535}},
        {"TORVA_AGENT_LISTENING port=65536", BackendListening{"http://127.0.0.1:65536", std::nullopt}},
        {"TORVA_AGENT_LISTENING port=99999999999999999999",
         BackendListening{"http://127.0.0.1:99999999999999999999", std::nullopt}},
        {"TORVA_AGENT_LISTENING port=4123/app", BackendListening{"http://127.0.0.1:4123/app", std::nullopt}},
        {"TORVA_AGENT_LISTENING port=", BackendListening{"http://127.0.0.1:", std::nullopt}},
        {"TORVA_AGENT_LISTENING port=+", BackendListening{"http://127.0.0.1:+", std::nullopt}},
        {"TORVA_AGENT_LISTENING port=-1", BackendListening{"http://127.0.0.1:-1", std::nullopt}},
        {"TORVA_AGENT_LISTENING port=-0", BackendListening{"http://127.0.0.1:-0", std::nullopt}},
        {"TORVA_AGENT_LISTENING port=++1", BackendListening{"http://127.0.0.1:++1", std::nullopt}},
        {"TORVA_AGENT_LISTENING port=12 34", BackendListening{"http://127.0.0.1:12 34", std::nullopt}},
        {"TORVA_AGENT_LISTENING port=\xD9\xA1\xD9\xA2",
         BackendListening{"http://127.0.0.1:\xD9\xA1\xD9\xA2", std::nullopt}},
        {"TORVA_AGENT_LISTENING port=80\xFF",
         BackendListening{"http://127.0.0.1:80\xEF\xBF\xBD", std::nullopt}},
        {"TORVA_AGENT_LISTENING port", BackendIgnored{}},
        {"TORVA_AGENT_LISTENING  port=80", BackendIgnored{}},
        {"TORVA_AGENT_LISTENING PORT=80", BackendIgnored{}},
        {"", BackendIgnored{}},
        {"   ", BackendIgnored{}},
        {"hello from the backend", BackendIgnored{}},
        {"\xFF\xFE", BackendIgnored{}},
    };
    for (const auto& c : cases) {
        const BackendStdoutLine got = corvel::classify_backend_stdout_line(c.line);
        // describe shows which alternative was actually produced, because the variant itself
        // cannot be streamed.
        EXPECT_EQ(got, c.expected) << "[" << c.line << "] gave " << describe(got);
    }
}

// parse_port_text accepts only ASCII digits with at most one leading plus, any number of leading
// zeros, and a value up to 65535. 4294967297 is 2^32 + 1, which would read as 1 if the value
// wrapped at 32 bits, so it checks that overflow is rejected rather than wrapped.
TEST(ParsePortText, Table) {
    const std::vector<std::pair<std::string, std::optional<std::uint16_t>>> cases = {
        {"1", 1},
        {"+1", 1},
        {"65535", 65535},
        {"0000000000065535", 65535},
        {"65536", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"-5", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"5a", std::nullopt},
        {"0x10", std::nullopt},
        {"4294967297", std::nullopt},
    };
    for (const auto& [text, port] : cases)
        EXPECT_EQ(corvel::parse_port_text(text), port) << "[" << text << "]";
}

// Only an address on 127.0.0.1 moves "main"; port text that turns the prefix into user information, or that
// does not parse, moves nothing.
TEST(MainAddressOfListeningLine, Table) {
    // The outcome depends on the URL text and not on the parsed port. +8080 parses as port 8080
    // yet gives no main address, while an empty port text, which has no parsed port, still gives
    // one. After any user information, the host the text names must be 127.0.0.1.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"4123", "http://127.0.0.1:4123"},
        {"4123/app", "http://127.0.0.1:4123/app"},
        {"+8080", std::nullopt},  // not a URL port
        {"1@127.0.0.2:4123/x", std::nullopt},
        {"1@localhost:4123/", std::nullopt},
        {"1:2@127.0.0.1.example:80/", std::nullopt},
        {"@evil", std::nullopt},
        {"1@127.0.0.1:4123/", "http://127.0.0.1:1@127.0.0.1:4123/"},  // the host is ours all the same
        {"4123\\127.0.0.2/", "http://127.0.0.1:4123\\127.0.0.2/"},
        {"65536", std::nullopt},
        {"", "http://127.0.0.1:"},
    };
    for (const auto& [port_text, address] : cases) {
        // Every port text here still classifies as a listening line, so the std::get below always
        // finds a BackendListening.
        const auto line = corvel::classify_backend_stdout_line("TORVA_AGENT_LISTENING port=" + port_text);
        EXPECT_EQ(corvel::main_address_of(std::get<BackendListening>(line)), address)
            << "[" << port_text << "]";
    }
}

// format_backend_stderr prefixes "[sidecar] " and trims only trailing whitespace, so leading
// spaces stay. It replaces invalid bytes with U+FFFD and ends in one line feed, even for an empty
// or blank line.
TEST(FormatBackendStderr, Table) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"boom", "[sidecar] boom\n"},
        {"  indented stays  \t\r", "[sidecar]   indented stays\n"},
        {"", "[sidecar] \n"},
        {"   \t ", "[sidecar] \n"},
        {"bad \xFF byte", "[sidecar] bad \xEF\xBF\xBD byte\n"},
        {"ends in no-break\xC2\xA0", "[sidecar] ends in no-break\n"},
    };
    for (const auto& [input, line] : cases) EXPECT_EQ(corvel::format_backend_stderr(input), line);
}

// Each case gives a batch and the number of lines it splits into: an empty batch is no lines, and
// text with no final feed still counts as one line.
TEST(FormatBackendStderr, BatchFormatsEachLineAsAlone) {
    struct Case {
        std::string batch;
        std::size_t lines;
    };
    for (const auto& c : {Case{"", 0}, Case{"one\n", 1}, Case{"a  \n\nb\xC2\xA0\n", 3},
                          Case{"good\nbad \xFF\n\xC3\xA9t\xC3\xA9\n", 3}, Case{"no feed at the end", 1}}) {
        SCOPED_TRACE(c.batch);
        std::string expected;
        std::size_t count = 0;
        quelt::for_each_child_line(c.batch, [&](std::string_view line) {
            expected += corvel::format_backend_stderr(line);
            ++count;
        });
        ASSERT_EQ(count, c.lines);
        // out starts with existing text to show that the batch is appended after it, not written
        // over it; the return value is the number of lines added.
        std::string out = "kept ";
        EXPECT_EQ(corvel::append_backend_stderr_lines(out, c.batch), c.lines);
        EXPECT_EQ(out, "kept " + expected);
    }
}

}  // namespace
