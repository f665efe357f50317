/*
 * Parses minisign public key and signature files into fixed-size fields without checking any
 * signature. Each parser splits the text into lines, decodes a base64 line with the strict
 * decoder, checks its length and two-letter algorithm tag, and copies the key id and the rest out
 * at fixed offsets. The base64 variants first decode a whole file given as one base64 text.
 */
#include "updater/minisign.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace quelt::updater {

namespace {

constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";

// The standard base64 alphabet; -1 marks any other character, including the padding '=', which the
// caller handles first.
int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Lines without their end (LF, or CR LF); a final line end adds no empty line.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace

[[nodiscard]] Result<std::string> decode_base64(std::string_view text) {
    // Unpadded text is refused, so every group has four characters.
    if (text.size() % 4 != 0) return fail("invalid base64: its length is not a multiple of 4");
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[i + static_cast<std::size_t>(k)];
            if (c == '=') {
                // Padding only in the last group, only at its end, at most two.
                if (i + 4 != text.size() || k < 2) return fail("invalid base64: misplaced padding");
                v[k] = 0;
                ++pad;
                continue;
            }
            // A character after padding in the same group is refused, so "AA=A" fails.
            if (pad > 0) return fail("invalid base64: misplaced padding");
            v[k] = base64_value(c);
            if (v[k] < 0) return fail("invalid base64: unexpected character");
        }
        // For "TQ==" the values are 19, 16, 0, 0, giving the one byte 77 with the low bits zero;
        // "TR==" has 17 as its second value, whose low bits 0x1000 make it fail.
        std::uint32_t n = (std::uint32_t(v[0]) << 18) | (std::uint32_t(v[1]) << 12) |
                          (std::uint32_t(v[2]) << 6) | std::uint32_t(v[3]);
        out += char((n >> 16) & 0xFF);
        if (pad < 2) out += char((n >> 8) & 0xFF);
        if (pad < 1) out += char(n & 0xFF);
        // Bits beyond the decoded bytes must be zero, so that each byte string has one encoding.
        if ((pad == 1 && (n & 0xFF) != 0) || (pad == 2 && (n & 0xFFFF) != 0))
            return fail("invalid base64: non-canonical padding bits");
    }
    return out;
}

[[nodiscard]] Result<MinisignPublicKey> parse_public_key_file(std::string_view text) {
    auto lines = split_lines(text);
    std::string_view key_line;
    // A bare key line is accepted alone; with two lines the first must be an untrusted comment.
    if (lines.size() == 1) {
        key_line = lines[0];
    } else if (lines.size() == 2 && lines[0].starts_with(kUntrustedPrefix)) {
        key_line = lines[1];
    } else {
        return fail("invalid public key: expected an untrusted comment line and a key line");
    }
    auto bytes = decode_base64(key_line);
    if (!bytes) return fail("invalid public key: " + bytes.error().message);
    // 42 bytes: the two-letter tag, the 8-byte key id and the 32-byte key at the offsets copied
    // below.
    if (bytes->size() != 42) return fail("invalid public key: wrong length");
    if (bytes->compare(0, 2, "Ed") != 0) return fail("invalid public key: unsupported algorithm");
    MinisignPublicKey key;
    std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
    std::memcpy(key.key.data(), bytes->data() + 10, 32);
    return key;
}

// Takes a whole key file encoded once more as base64 and parses what it decodes to.
[[nodiscard]] Result<MinisignPublicKey> parse_public_key_base64(std::string_view text) {
    auto file = decode_base64(text);
    if (!file) return fail("invalid public key: " + file.error().message);
    return parse_public_key_file(*file);
}

[[nodiscard]] Result<MinisignSignature> parse_signature_file(std::string_view text) {
    auto lines = split_lines(text);
    if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
        return fail("invalid signature: expected four lines with an untrusted and a trusted comment");
    auto bytes = decode_base64(lines[1]);
    if (!bytes) return fail("invalid signature: " + bytes.error().message);
    // 74 bytes: the tag, the 8-byte key id and the 64-byte signature.
    if (bytes->size() != 74) return fail("invalid signature: wrong length");
    MinisignSignature sig;
    // "ED" marks a prehashed signature and "Ed" a plain one; any other tag fails.
    if (bytes->compare(0, 2, "ED") == 0) {
        sig.prehashed = true;
    } else if (bytes->compare(0, 2, "Ed") != 0) {
        return fail("invalid signature: unsupported algorithm");
    }
    std::memcpy(sig.key_id.data(), bytes->data() + 2, 8);
    std::memcpy(sig.signature.data(), bytes->data() + 10, 64);
    // The trusted comment is kept without its prefix; the global signature line is decoded
    // separately and must be exactly 64 bytes.
    sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
    auto global = decode_base64(lines[3]);
    if (!global) return fail("invalid signature: global signature: " + global.error().message);
    if (global->size() != 64) return fail("invalid signature: global signature has the wrong length");
    std::memcpy(sig.global_signature.data(), global->data(), 64);
    return sig;
}

[[nodiscard]] Result<MinisignSignature> parse_signature_base64(std::string_view text) {
    auto file = decode_base64(text);
    if (!file) return fail("invalid signature: " + file.error().message);
    return parse_signature_file(*file);
}

}  // namespace quelt::updater
