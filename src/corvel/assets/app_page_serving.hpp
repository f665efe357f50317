#pragma once
// Which embedded page answers a request for an application page, and with which content type.
// Pure; the scheme handler calls it on the main thread, tests from any thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "assets/embedded_assets.hpp"
#include "quelt/error.hpp"

namespace corvel {

struct ServedAsset {
    std::vector<std::uint8_t> bytes;  // exactly as stored: no policy or hash is injected
    std::string mime_type;            // from the served key's extension, "text/html" for ".html"
    std::string key;                  // the table key that answered, e.g. "/index.html"
};

// Drops one trailing "/", percent-decodes, drops the leading "/" ("" becomes "index.html"), then serves the
// first of: the path, the path + ".html", the path + "/index.html", "index.html". No hit: "asset not found: "
// and the decoded path. A stored stream that does not decode is an error naming the key.
[[nodiscard]] quelt::Result<ServedAsset> serve_app_page(const EmbeddedAssetTable& table,
                                                        std::string_view request_path);

// Content type of a key by its extension; "application/octet-stream" when unknown.
std::string_view mime_type_for_key(std::string_view key);

}  // namespace corvel
