#pragma once
// What the updater's page commands send back: the offer "check" answers and the events of a page's
// download (see docs/page-api.md). Pure; any thread.
#include <cstdint>
#include <optional>
#include <string_view>

#include "quelt/app_handle.hpp"
#include "quelt/release_manifest.hpp"

namespace quelt::updater {

inline constexpr std::string_view kUpdaterProgressEvent = "quelt:updater-progress";
inline constexpr std::string_view kUpdaterDownloadFinishedEvent = "quelt:updater-download-finished";

// {"version", "currentVersion", "date": text or null, "body": text or null}, in that order.
EventPayload offer_payload(const UpdateOffer& offer);
// {"downloaded": N, "total": N or null}.
EventPayload progress_payload(std::uint64_t downloaded, std::optional<std::uint64_t> total);
// {"downloaded": N}.
EventPayload download_finished_payload(std::uint64_t downloaded);

}  // namespace quelt::updater
