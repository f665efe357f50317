/*
 * Collects a whole response body in memory by handing http_fetch a sink that appends each piece;
 * the limit and the progress callback pass through unchanged.
 */
#include "quelt/http_fetch.hpp"

namespace quelt::updater {

[[nodiscard]] Result<std::vector<std::uint8_t>> http_get(const HttpSettings& settings, const std::string& url,
                                                         std::string_view accept, std::uint64_t max_bytes,
                                                         const PieceCallback& on_piece) {
    std::vector<std::uint8_t> body;
    auto done =
        http_fetch(settings, url, accept, max_bytes, on_piece, [&](std::span<const std::uint8_t> piece) {
            body.insert(body.end(), piece.begin(), piece.end());
            return Result<void>();
        });
    // On failure the partial body is dropped and only the error is returned.
    if (!done) return std::unexpected(done.error());
    return body;
}

}  // namespace quelt::updater
