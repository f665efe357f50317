/*
 * Decodes UTF-8 with decode_one, which stops an ill-formed sequence at its maximal valid prefix
 * and reports how many bytes it used, never zero, so every loop that steps by that length ends.
 * Validation, lossy repair, conversion to code points and trimming are built on that step.
 * append_utf8 does the reverse, for to_utf8 and for putting U+FFFD into repaired text. Trimming
 * the end decodes short suffixes, since UTF-8 is decoded from the front.
 */
#include "quelt/unicode.hpp"

#include <cstdint>
#include <cstring>

namespace quelt {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
    char32_t code_point;  // kReplacement for an ill-formed subpart
    std::size_t length;   // bytes consumed, at least 1
    bool valid;
};

// One step of the WHATWG UTF-8 decoder: the second byte's range depends on the lead byte, which is what
// makes an ill-formed sequence end at its maximal valid prefix.
Decoded decode_one(std::string_view bytes, std::size_t at) {
    // Reads bytes as unsigned so that comparisons with values such as 0x80 are not thrown off by a
    // signed char.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80) return {lead, 1, true};

    std::size_t needed;
    char32_t value;
    std::uint8_t lower = 0x80;
    std::uint8_t upper = 0xBF;
    // Leads 0x80 to 0xC1 and 0xF5 to 0xFF reach the last branch: a lone continuation byte, the
    // lead of an overlong two-byte form, or one past the code point range, each replaced as one
    // byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        value = lead & 0x0F;
        // Narrowing the first continuation byte rejects overlong three-byte forms after 0xE0 and
        // surrogates after 0xED; the four-byte leads below do the same for overlong forms and
        // values past U+10FFFF.
        if (lead == 0xE0) lower = 0xA0;
        if (lead == 0xED) upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        value = lead & 0x07;
        if (lead == 0xF0) lower = 0x90;
        if (lead == 0xF4) upper = 0x8F;
    } else {
        return {kReplacement, 1, false};
    }

    std::size_t length = 1;
    for (std::size_t k = 0; k < needed; ++k) {
        const std::size_t i = at + length;
        // length counts the lead and the continuation bytes accepted so far, so the caller resumes
        // at the byte that broke the sequence: for E0 80, 0x80 is below 0xA0, one byte is
        // consumed, and the 0x80 then fails alone, giving two replacements.
        if (i >= bytes.size()) return {kReplacement, length, false};
        const std::uint8_t b = byte(i);
        if (b < lower || b > upper) return {kReplacement, length, false};
        lower = 0x80;
        upper = 0xBF;
        // For E2 82 AC the value goes 0x2, 0x82, then 0x20AC.
        value = (value << 6) | (b & 0x3F);
        ++length;
    }
    return {value, length, true};
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Length of the white-space character that ends `text`, or 0. Every white-space character encodes in at
// most three bytes; a candidate suffix counts only when it decodes, as a whole, to white space.
std::size_t white_space_suffix_length(std::string_view text) {
    // Tries one, two, then three bytes from the end, skipping starts that are continuation bytes:
    // for text ending E3 80 80 the first two tries skip and the third decodes 0x3000, so 3 is
    // returned.
    for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
        const std::size_t at = text.size() - length;
        const auto lead = static_cast<std::uint8_t>(text[at]);
        if ((lead & 0xC0) == 0x80) continue;  // continuation byte: look one further back
        const Decoded d = decode_one(text, at);
        return d.valid && d.length == length && is_unicode_white_space(d.code_point) ? length : 0;
    }
    return 0;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        // Most text is ASCII, which needs no decoding: eight bytes at a time where it can.
        std::uint64_t word;
        // Copying avoids an unaligned read; the mask tests the top bit of all eight bytes at once.
        if (at + sizeof word <= bytes.size()) {
            std::memcpy(&word, bytes.data() + at, sizeof word);
            if ((word & 0x8080808080808080ULL) == 0) {
                at += sizeof word;
                continue;
            }
        }
        if (static_cast<unsigned char>(bytes[at]) < 0x80) {
            ++at;
            continue;
        }
        const Decoded d = decode_one(bytes, at);
        if (!d.valid) return false;
        at += d.length;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    // The size is only a first guess: each replaced byte grows to the three bytes of U+FFFD.
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const Decoded d = decode_one(bytes, at);
        if (d.valid)
            out.append(bytes.substr(at, d.length));
        else
            append_utf8(out, kReplacement);
        at += d.length;
    }
    return out;
}

std::u32string to_u32(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const Decoded d = decode_one(bytes, at);
        // Each ill-formed subpart becomes one U+FFFD, so the result never has more code points
        // than the input has bytes.
        out.push_back(d.code_point);
        at += d.length;
    }
    return out;
}

std::string to_utf8(std::u32string_view code_points) {
    std::string out;
    out.reserve(code_points.size());
    for (char32_t c : code_points) append_utf8(out, c);
    return out;
}

bool is_unicode_white_space(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trim_white_space_start(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const Decoded d = decode_one(text, at);
        if (!d.valid || !is_unicode_white_space(d.code_point)) break;
        at += d.length;
    }
    return text.substr(at);
}

std::string_view trim_white_space_end(std::string_view text) {
    while (const std::size_t length = white_space_suffix_length(text)) text.remove_suffix(length);
    return text;
}

std::string_view trim_white_space(std::string_view text) {
    return trim_white_space_end(trim_white_space_start(text));
}

}  // namespace quelt
