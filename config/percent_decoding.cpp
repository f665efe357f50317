/*
 * Decodes %XX escapes into raw bytes and then rewrites those bytes as well-formed UTF-8, putting
 * kReplacement in place of each byte or sequence that cannot form a character.
 * percent_decode_lossy runs the two steps in that order, so bytes produced by escapes are checked
 * like any others.
 */
#include "config/percent_decoding.hpp"

#include <cstdint>

namespace corvel {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A '%' without two hex digits after it, as in "%4" at the end or "%zz", is copied as it
        // is.
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            // For example, "%2F" gives 2 * 16 + 15 = 47, and the two digits are then skipped.
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Allowed range of the second byte of a sequence led by `lead`; later bytes are always 0x80..0xBF.
bool second_byte_ok(std::uint8_t lead, std::uint8_t b) {
    if (lead == 0xE0) return b >= 0xA0 && b <= 0xBF;
    if (lead == 0xED) return b >= 0x80 && b <= 0x9F;
    if (lead == 0xF0) return b >= 0x90 && b <= 0xBF;
    if (lead == 0xF4) return b >= 0x80 && b <= 0x8F;
    return b >= 0x80 && b <= 0xBF;
}

// Returns 0 for bytes that cannot start a sequence: continuation bytes 0x80..0xBF, the overlong
// leads 0xC0 and 0xC1, and 0xF5 and above.
std::size_t sequence_length(std::uint8_t lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<std::uint8_t>(bytes[i]);
        const std::size_t length = sequence_length(lead);
        if (length == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        std::size_t taken = 1;
        // Stops at the end of the input, so a sequence cut short there counts as broken.
        while (taken < length && i + taken < bytes.size()) {
            const auto b = static_cast<std::uint8_t>(bytes[i + taken]);
            const bool ok = taken == 1 ? second_byte_ok(lead, b) : (b >= 0x80 && b <= 0xBF);
            if (!ok) break;
            ++taken;
        }
        if (taken == length) {
            out.append(bytes.substr(i, length));
        } else {
            out += kReplacement;
        }
        // taken is at least 1, so the loop always advances.
        i += taken;
    }
    return out;
}

}  // namespace

std::string percent_decode_lossy(std::string_view text) { return utf8_lossy(percent_decode(text)); }

}  // namespace corvel
