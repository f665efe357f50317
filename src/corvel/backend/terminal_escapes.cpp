/*
 * Strips terminal escapes by running a state machine modelled on the DEC ANSI parser over decoded
 * code points. strip_terminal_escapes first makes a lossy UTF-8 copy of the input. It then hands
 * Stripper one code point at a time, together with the bytes that encode it. Stripper checks the
 * transitions that apply in every state before dispatching on its current state, and it appends
 * kept characters to a caller-owned string it holds by reference.
 */
#include "backend/terminal_escapes.hpp"

#include <cstdint>

#include "quelt/unicode.hpp"

namespace corvel {

namespace {

// The states of the DEC ANSI parser, less the parameter bookkeeping we have no use for.
enum class State {
    ground,
    escape,
    escape_intermediate,
    csi_entry,
    csi_param,
    csi_intermediate,
    csi_ignore,
    dcs_entry,
    dcs_param,
    dcs_intermediate,
    dcs_passthrough,
    dcs_ignore,
    osc_string,
    sos_pm_apc_string,
};

// Reads one code point and advances `at` past it, with the length taken from the lead byte, for
// example 0xC3 0xA9: length 2, c = 0x03, then (0x03 << 6) | 0x29 = U+00E9. There is no bounds or
// continuation check, so `at` must start a well-formed sequence, as the lossy copy in
// strip_terminal_escapes provides.
char32_t next_code_point(std::string_view text, std::size_t& at) {
    const auto b0 = static_cast<std::uint8_t>(text[at]);
    std::size_t length = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? b0 : length == 2 ? (b0 & 0x1F) : length == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<std::uint8_t>(text[at + k]) & 0x3F);
    at += length;
    return c;
}

// C0 controls a terminal executes inside a sequence: all of them except CAN (0x18), SUB (0x1A) and
// ESC (0x1B), which anywhere() handles before any state sees them.
bool is_c0_execute(char32_t c) { return c <= 0x17 || c == 0x19 || (c >= 0x1C && c <= 0x1F); }

class Stripper {
public:
    explicit Stripper(std::string& out) : out_(out) {}

    // anywhere() runs first, so CAN, SUB, ESC and C1 controls cut into every state, including OSC,
    // DCS and other strings.
    void feed(char32_t c, std::string_view encoded) {
        if (anywhere(c)) return;
        switch (state_) {
            case State::ground:
                return ground(c, encoded);
            case State::escape:
                return escape(c, encoded);
            case State::escape_intermediate:
                return escape_intermediate(c, encoded);
            case State::csi_entry:
            case State::csi_param:
            case State::csi_intermediate:
            case State::csi_ignore:
                return csi(c, encoded);
            case State::dcs_entry:
            case State::dcs_param:
            case State::dcs_intermediate:
                return dcs_header(c);
            case State::dcs_passthrough:
            case State::dcs_ignore:
            case State::sos_pm_apc_string:
                return;  // swallowed until ST or an "anywhere" control
            case State::osc_string:
                return osc(c);
        }
    }

private:
    // Transitions that apply in every state.
    bool anywhere(char32_t c) {
        switch (c) {
            case 0x18:
            case 0x1A:
                state_ = State::ground;
                return true;  // CAN, SUB
            case 0x1B:
                state_ = State::escape;
                return true;
            case 0x90:
                state_ = State::dcs_entry;
                return true;
            case 0x98:
            case 0x9E:
            case 0x9F:
                state_ = State::sos_pm_apc_string;
                return true;
            case 0x9B:
                state_ = State::csi_entry;
                return true;
            case 0x9C:
                state_ = State::ground;
                return true;  // ST
            case 0x9D:
                state_ = State::osc_string;
                return true;
            default:
                break;
        }
        if (c >= 0x80 && c <= 0x9F) {  // the remaining C1 controls execute and return to ground
            state_ = State::ground;
            return true;
        }
        return false;
    }

    void print(std::string_view encoded) { out_.append(encoded); }

    // A printable character that is not part of any sequence syntax (above ASCII) ends the sequence it
    // interrupts and is printed, so a stray ESC cannot swallow ordinary text.
    bool abandon_for_text(char32_t c, std::string_view encoded) {
        // Everything below U+00A0 is ASCII or C1 and belongs to sequence syntax or controls, so
        // only code points from U+00A0 up count as text.
        if (c < 0xA0) return false;
        state_ = State::ground;
        print(encoded);
        return true;
    }

    void ground(char32_t c, std::string_view encoded) {
        if (c == '\n') return print(encoded);
        // Tab and carriage return are dropped too, so "a\tb\r\n" comes out as "ab\n".
        if (c < 0x20 || c == 0x7F) return;  // other C0 controls and DEL do not print
        print(encoded);
    }

    void escape(char32_t c, std::string_view encoded) {
        if (is_c0_execute(c) || c == 0x7F) return execute_in_sequence(c);
        if (abandon_for_text(c, encoded)) return;
        // 0x20 to 0x2F are intermediate bytes, and the sequence now waits for a final byte from
        // 0x30 to 0x7E.
        if (c >= 0x20 && c <= 0x2F) {
            state_ = State::escape_intermediate;
            return;
        }
        switch (c) {
            case '[':
                state_ = State::csi_entry;
                return;
            case ']':
                state_ = State::osc_string;
                return;
            case 'P':
                state_ = State::dcs_entry;
                return;
            case 'X':
            case '^':
            case '_':
                state_ = State::sos_pm_apc_string;
                return;
            // For example ESC 7 or ESC c, where the second character ends the sequence and neither
            // is printed.
            default:
                state_ = State::ground;
                return;  // a complete two-character sequence
        }
    }

    void escape_intermediate(char32_t c, std::string_view encoded) {
        if (is_c0_execute(c) || c == 0x7F) return execute_in_sequence(c);
        if (abandon_for_text(c, encoded)) return;
        // Further intermediates keep the state, and the final byte returns to ground unprinted.
        if (c >= 0x30 && c <= 0x7E) state_ = State::ground;
    }

    void csi(char32_t c, std::string_view encoded) {
        if (is_c0_execute(c) || c == 0x7F) return execute_in_sequence(c);
        if (abandon_for_text(c, encoded)) return;
        // A final byte ends the sequence in every CSI state, csi_ignore included. For example ESC
        // [ 3 1 m: '[' enters csi_entry, '3' moves to csi_param, '1' stays there, and 'm' returns
        // to ground with nothing printed.
        if (c >= 0x40 && c <= 0x7E) {
            state_ = State::ground;
            return;
        }  // final byte
        // An ignored sequence still consumes everything up to its final byte.
        if (state_ == State::csi_ignore) return;
        if (c >= 0x20 && c <= 0x2F) {
            state_ = State::csi_intermediate;
            return;
        }
        const bool param = (c >= 0x30 && c <= 0x39) || c == 0x3B;
        const bool private_marker = c >= 0x3C && c <= 0x3F;
        // Only one marker is allowed, and only right after the introducer. "ESC [ ? 2 5 h" passes
        // through csi_param, while "ESC [ 1 ? h" falls into csi_ignore at the '?'.
        if (state_ == State::csi_entry && (param || private_marker))
            state_ = State::csi_param;
        else if (state_ == State::csi_param && param)
            return;
        else
            state_ =
                State::csi_ignore;  // ":" anywhere, a marker after parameters, digits after intermediates
    }

    // Unlike ESC and CSI, a DCS header neither executes C0 controls nor gives way to text. A final
    // byte or any code point from U+00A0 up starts the passthrough, which swallows everything
    // until ST or an anywhere control.
    void dcs_header(char32_t c) {
        if (c < 0x20 || c == 0x7F) return;
        if (c >= 0x40 && c <= 0x7E) {
            state_ = State::dcs_passthrough;
            return;
        }
        if (c >= 0xA0) {
            state_ = State::dcs_passthrough;
            return;
        }
        if (c >= 0x20 && c <= 0x2F) {
            state_ = State::dcs_intermediate;
            return;
        }
        const bool param = (c >= 0x30 && c <= 0x39) || c == 0x3B;
        const bool private_marker = c >= 0x3C && c <= 0x3F;
        if (state_ == State::dcs_entry && (param || private_marker))
            state_ = State::dcs_param;
        else if (state_ == State::dcs_param && param)
            return;
        else
            state_ = State::dcs_ignore;
    }

    void osc(char32_t c) {
        if (c == 0x07) state_ = State::ground;  // BEL ends an OSC string as xterm allows
    }

    // A terminal carries out C0 controls met inside ESC and CSI sequences without ending them; as in
    // ground, only the line feed is kept.
    void execute_in_sequence(char32_t c) {
        // Only the line feed survives, so a line break inside a broken sequence still separates
        // lines in the output.
        if (c == '\n') out_.push_back('\n');
    }

    std::string& out_;
    State state_ = State::ground;
};

}  // namespace

std::string strip_terminal_escapes(std::string_view bytes) {
    // The lossy copy is kept alive for the whole loop, because every view passed to feed points
    // into it.
    const std::string text = quelt::utf8_lossy(bytes);
    std::string out;
    // Each code point adds at most its own bytes, so the output never outgrows the decoded text.
    out.reserve(text.size());
    Stripper stripper(out);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        const char32_t c = next_code_point(text, at);
        stripper.feed(c, std::string_view(text).substr(start, at - start));
    }
    return out;
}

}  // namespace corvel
