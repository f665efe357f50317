#pragma once
// The updater's I/O module's own functions, which its table (updater/updater_io_table.hpp) hands out; each
// does what its namesake in the updater documents, and blocks its caller. Any thread but the main one.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "quelt/error.hpp"
#include "quelt/http_fetch.hpp"
#include "updater/minisign.hpp"

namespace quelt::updater::io {

// On libcurl.
[[nodiscard]] Result<void> http_fetch(const HttpSettings& settings, const std::string& url,
                                      std::string_view accept, std::uint64_t max_bytes,
                                      const PieceCallback& on_piece, const BodySink& sink);

// On libsodium.
[[nodiscard]] Result<void> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                                           std::span<const std::uint8_t> data);

// On libarchive.
[[nodiscard]] Result<void> unpack_bundle(std::span<const std::uint8_t> bytes,
                                         const std::filesystem::path& dest, std::chrono::seconds pause);

}  // namespace quelt::updater::io
