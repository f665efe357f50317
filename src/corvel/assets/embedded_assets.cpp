/*
 * Keeps a sorted table of brotli-compressed built-in pages and finds a key by exact match with a
 * binary search. load_asset builds on find_compressed_asset and decompresses the stored stream on
 * every call, so callers get a fresh buffer each time. get_asset folds load_asset's two failures,
 * an absent key and a corrupt stream, into one empty result.
 */
#include "assets/embedded_assets.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "assets/embedded_bytes.hpp"
#include "quelt/brotli_decoding.hpp"

namespace corvel {
namespace {

// Must stay sorted by key, because find_compressed_asset's lower_bound relies on that order.
const std::array<EmbeddedAsset, 1> kAssets{{
    {"/index.html", {generated::loading_page_br, generated::loading_page_br_size}},
}};

}  // namespace

// Both hash lists are empty.
EmbeddedAssetTable make_embedded_asset_table() { return EmbeddedAssetTable{kAssets, {}, {}}; }

std::optional<std::span<const std::uint8_t>> find_compressed_asset(const EmbeddedAssetTable& table,
                                                                   std::string_view key) {
    const auto it =
        std::lower_bound(table.assets.begin(), table.assets.end(), key,
                         [](const EmbeddedAsset& asset, std::string_view k) { return asset.key < k; });
    // lower_bound yields the first key not less than the request, so equality must still be
    // checked: "/index" lands on "/index.html" and is rejected here.
    if (it == table.assets.end() || it->key != key) return std::nullopt;
    return it->brotli;
}

[[nodiscard]] quelt::Result<std::vector<std::uint8_t>> load_asset(const EmbeddedAssetTable& table,
                                                                  std::string_view key) {
    const auto stored = find_compressed_asset(table, key);
    if (!stored) return quelt::fail("asset not found: " + std::string(key));
    auto bytes = decompress_brotli(*stored);
    if (!bytes) return quelt::fail("asset " + std::string(key) + " is corrupt: " + bytes.error().message);
    return bytes;
}

std::optional<std::vector<std::uint8_t>> get_asset(const EmbeddedAssetTable& table, std::string_view key) {
    auto bytes = load_asset(table, key);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

}  // namespace corvel
