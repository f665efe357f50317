#pragma once
// HTTPS requests of the updater, on libcurl: https only (redirects too), every wait bounded by a low-speed
// limit, bodies capped. Blocks the calling thread until the transfer ends; any thread but the main one.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quelt/error.hpp"

namespace quelt::updater {

// A download larger than this fails instead of exhausting memory: the whole body is held until verified.
inline constexpr std::uint64_t kMaxDownloadBytes = 512ull * 1024 * 1024;
// The release manifest is a small JSON document.
inline constexpr std::uint64_t kMaxManifestBytes = 1024 * 1024;

struct HttpSettings {
    std::string user_agent;
    // Trust store for this client alone (tests); unset: the system's.
    std::optional<std::filesystem::path> ca_bundle;
    // A transfer slower than one byte a second for this long ends with an error; so does a connection
    // that takes this long.
    std::chrono::seconds stall_timeout{30};
    // Sent besides the client's own headers, in this order: name and value (an empty value is sent empty).
    // One named "Accept" (any letter case) takes the place of the caller's accepted type. The names and
    // values are the caller's to check (see updater_request_args.hpp for a page's).
    std::vector<std::pair<std::string, std::string>> headers;
    // The longest the whole transfer may take; unset: only the stall limit bounds it.
    std::optional<std::chrono::milliseconds> total_timeout;
};

// Called before each piece is appended: its length and the declared total.
using PieceCallback = std::function<void(std::uint64_t length, std::optional<std::uint64_t> total)>;
// Keeps one piece of the body; an error ends the transfer with it.
using BodySink = std::function<Result<void>(std::span<const std::uint8_t> piece)>;

// The "Content-Length" value as a declared total: digits with one optional leading "+", fitting in 64
// bits; anything else is no total.
std::optional<std::uint64_t> parse_declared_length(std::string_view value);

// GET `url` with the given "Accept" (unless the settings' headers name their own), handing each piece of the
// body to on_piece and then to `sink` when the final status is 200–299. Other statuses fail with "Download
// request failed with status: N" before any piece is handed over.
[[nodiscard]] Result<void> http_fetch(const HttpSettings& settings, const std::string& url,
                                      std::string_view accept, std::uint64_t max_bytes,
                                      const PieceCallback& on_piece, const BodySink& sink);

// The same, with the body kept in memory (small documents such as the release manifest).
[[nodiscard]] Result<std::vector<std::uint8_t>> http_get(const HttpSettings& settings, const std::string& url,
                                                         std::string_view accept, std::uint64_t max_bytes,
                                                         const PieceCallback& on_piece = {});

}  // namespace quelt::updater
