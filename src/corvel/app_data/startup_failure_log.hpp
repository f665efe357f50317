#pragma once
// The start-up failure log: "startup-failures.jsonl" in the application data directory, one compact
// JSON object a line. Best effort: nothing here reports an error or throws. Any thread.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace corvel {

inline constexpr std::string_view kStartupFailureLogName = "startup-failures.jsonl";
inline constexpr std::string_view kReasonBackendSpawnFailed = "quelt_sidecar_spawn_failed";
inline constexpr std::string_view kReasonUpdaterFailed = "quelt_updater_failed";

struct StartupFailure {
    std::string app_version;
    std::uint64_t at = 0;  // milliseconds since the Unix epoch; 0 before it
    std::string reason;
};

// {"app_version":...,"at":...,"reason":...} without spaces; text that is not valid UTF-8 is written
// with U+FFFD in place of the bad bytes rather than losing the record.
std::string startup_failure_json(const StartupFailure& failure);

// The wall clock in whole milliseconds since the Unix epoch, 0 when it reads earlier.
std::uint64_t unix_millis_now();

// Appends one record to `dir`/startup-failures.jsonl, creating the directory (with its parents) and the
// file as needed. The record and its line break go out in one write to a file opened for appending, so
// records from several processes never split one another's lines. Only a regular file is appended to:
// a FIFO, a device or a symlink at the path gets nothing (and never blocks). When the file's last line
// lacks its line break, the record starts with one.
void record_startup_failure(const std::filesystem::path& dir, std::string_view reason,
                            std::string_view version);

}  // namespace corvel
