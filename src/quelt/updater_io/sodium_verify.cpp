/*
 * Checks a minisign signature over downloaded bytes with libsodium's Ed25519. The key ids must
 * agree first. Then the signature must match the data itself, or the data's BLAKE2b hash when the
 * signature is prehashed. Last, the global signature must cover the signature followed by the
 * trusted comment.
 */
#include <sodium.h>

#include <string>
#include <vector>

#include "updater_io/updater_io_parts.hpp"

namespace quelt::updater::io {

namespace {

bool ensure_sodium() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Bytes are written from index 7 down to 0, two digits each, so an id whose last byte is 0x1A
// starts with "1A".
std::string hex_id(const std::array<std::uint8_t, 8>& id) {
    // minisign prints the id as a little-endian 64-bit number in upper-case hexadecimal.
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 7; i >= 0; --i) {
        out += digits[id[static_cast<std::size_t>(i)] >> 4];
        out += digits[id[static_cast<std::size_t>(i)] & 0xF];
    }
    return out;
}

}  // namespace

[[nodiscard]] Result<void> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                                           std::span<const std::uint8_t> data) {
    if (!ensure_sodium()) return fail("signature check unavailable: libsodium did not initialise");
    if (key.key_id != signature.key_id)
        return fail("the signature was made with key " + hex_id(signature.key_id) +
                    ", not with the trusted key " + hex_id(key.key_id));
    int checked;
    if (signature.prehashed) {
        // The hash is the 64-byte unkeyed BLAKE2b digest, crypto_generichash_BYTES_MAX long.
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
        crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
        checked =
            crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key.key.data());
    } else {
        checked =
            crypto_sign_verify_detached(signature.signature.data(), data.data(), data.size(), key.key.data());
    }
    if (checked != 0) return fail("the signature does not match the downloaded file");
    // The trusted comment is accepted only once the global signature checks, so an altered comment
    // fails even when the file itself matches.
    std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
    global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                    key.key.data()) != 0)
        return fail("the signature's trusted comment was altered");
    return {};
}

}  // namespace quelt::updater::io
