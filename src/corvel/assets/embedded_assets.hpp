#pragma once
// The table of pages built into the program, stored brotli-compressed and decompressed on every get.
// Constant data; any thread may call these functions.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quelt/error.hpp"

namespace corvel {

struct EmbeddedAsset {
    std::string_view key;                  // "/index.html"
    std::span<const std::uint8_t> brotli;  // the compressed page
};

struct PageHashes {
    std::string_view key;
    std::span<const std::string_view> hashes;
};

struct EmbeddedAssetTable {
    std::span<const EmbeddedAsset> assets;            // sorted by key; exact lookup only
    std::span<const std::string_view> global_hashes;  // content-policy hashes for every HTML page: none
    std::span<const PageHashes> page_hashes;          // per-page content-policy hashes: none
};

// The table of the built program: one entry, "/index.html", the loading page.
EmbeddedAssetTable make_embedded_asset_table();

// The stored (compressed) bytes of a key, without decompressing.
std::optional<std::span<const std::uint8_t>> find_compressed_asset(const EmbeddedAssetTable& table,
                                                                   std::string_view key);

// The key's bytes decompressed afresh, or an error when the key is absent or its stream is corrupt.
[[nodiscard]] quelt::Result<std::vector<std::uint8_t>> load_asset(const EmbeddedAssetTable& table,
                                                                  std::string_view key);

// The key's bytes decompressed afresh; nothing when the key is absent (or, which the build rules out, when
// its stream does not decode; load_asset tells those apart).
std::optional<std::vector<std::uint8_t>> get_asset(const EmbeddedAssetTable& table, std::string_view key);

}  // namespace corvel
