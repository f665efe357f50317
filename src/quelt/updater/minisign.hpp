#pragma once
// minisign public keys and signatures, checked with libsodium. Pure; any thread.
//
// A public-key file is two lines: "untrusted comment: …" and base64 of "Ed", an 8-byte key id and a 32-byte
// Ed25519 key. A signature file is four lines: an untrusted comment, base64 of the algorithm ("Ed": over
// the file itself; "ED": over its BLAKE2b-512 hash), the key id and a 64-byte signature, "trusted comment: "
// with its text, and base64 of the 64-byte global signature over the signature bytes and the trusted text.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "quelt/error.hpp"

namespace quelt::updater {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
    bool prehashed = false;  // "ED"
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;  // the text after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{};
};

// Strict standard base64 with padding; anything else fails.
[[nodiscard]] Result<std::string> decode_base64(std::string_view text);

// The key line alone ("RWQ…"), or the whole two-line file.
[[nodiscard]] Result<MinisignPublicKey> parse_public_key_file(std::string_view text);
// What the configuration holds: base64 of the whole two-line file.
[[nodiscard]] Result<MinisignPublicKey> parse_public_key_base64(std::string_view text);

// The text of a signature file (line ends LF or CR LF).
[[nodiscard]] Result<MinisignSignature> parse_signature_file(std::string_view text);
// What a release manifest holds: base64 of the signature file's text.
[[nodiscard]] Result<MinisignSignature> parse_signature_base64(std::string_view text);

// Checks the key id, the signature over `data` and the global signature over the trusted comment.
[[nodiscard]] Result<void> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                                           std::span<const std::uint8_t> data);

}  // namespace quelt::updater
