/*
 * Serves the application's pages from a table of Brotli-compressed embedded assets. serve_app_page
 * normalises the request path and tries a fixed list of lookup keys in turn. It decompresses the
 * first stored asset it finds and labels it with a MIME type chosen by mime_type_for_key from the
 * key's extension.
 */
#include "assets/app_page_serving.hpp"

#include <array>
#include <utility>

#include "quelt/brotli_decoding.hpp"
#include "quelt/percent_decoding.hpp"

namespace corvel {

std::string_view mime_type_for_key(std::string_view key) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes{{
        {".html", "text/html"},
        {".htm", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".ico", "image/vnd.microsoft.icon"},
        {".wasm", "application/wasm"},
        {".woff2", "font/woff2"},
        {".txt", "text/plain"},
        {".webp", "image/webp"},
    }};
    const auto slash = key.rfind('/');
    const auto dot = key.rfind('.');
    // A dot that only appears in a directory name, as in "/a.b/file", does not count as an
    // extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return "application/octet-stream";
    }
    const std::string_view extension = key.substr(dot);
    // Matching is exact and case-sensitive: ".PNG" or ".jpeg" fall through to
    // application/octet-stream.
    for (const auto& [ext, type] : kTypes) {
        if (ext == extension) return type;
    }
    return "application/octet-stream";
}

[[nodiscard]] quelt::Result<ServedAsset> serve_app_page(const EmbeddedAssetTable& table,
                                                        std::string_view request_path) {
    // Only one trailing slash is removed, before percent-decoding.
    if (request_path.ends_with('/')) request_path.remove_suffix(1);
    std::string path = percent_decode_lossy(request_path);
    if (path.starts_with('/')) path.erase(0, 1);
    if (path.empty()) path = "index.html";

    // For "/docs" the keys tried are "/docs", "/docs.html", "/docs/index.html", then
    // "/index.html", so any unknown path gets the index page if one is stored.
    const std::array<std::string, 4> candidates{path, path + ".html", path + "/index.html", "index.html"};
    for (const std::string& candidate : candidates) {
        const std::string key = candidate.starts_with('/') ? candidate : "/" + candidate;
        const auto stored = find_compressed_asset(table, key);
        if (!stored) continue;
        auto bytes = decompress_brotli(*stored);
        // A corrupt asset fails at once; later candidates are not tried.
        if (!bytes) return quelt::fail("asset " + key + " is corrupt: " + bytes.error().message);
        return ServedAsset{std::move(*bytes), std::string(mime_type_for_key(key)), key};
    }
    return quelt::fail("asset not found: " + path);
}

}  // namespace corvel
