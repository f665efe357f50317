#pragma once
// "corvel:update-progress": the payload and the two operations that send it. Any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quelt/app_handle.hpp"

namespace corvel {

inline constexpr std::string_view kUpdateProgressEvent = "corvel:update-progress";

struct UpdateProgress {
    std::string phase;  // "downloading", "installing", "restarting", "failed"
    std::string version;
    std::uint64_t downloaded = 0;
    std::optional<std::uint64_t> total;
};

// {"phase":…,"version":…,"downloaded":N,"total":N|null}, compact, in that key order.
quelt::EventPayload update_progress_payload(const UpdateProgress& progress);

// To every page of every window, then to native listeners.
[[nodiscard]] quelt::Result<void> emit_update_progress(const quelt::AppHandle& app, UpdateProgress progress);
void emit_update_restarting(std::string_view version, const quelt::AppHandle& app);

}  // namespace corvel
