#pragma once
// Opening the updater's I/O module (updater_io_table.hpp) on first use. Any thread, but the first successful
// call loads libcurl, libsodium, libarchive and what they need (tens of milliseconds), so call it from a
// worker: every caller of the table's members is one already.
#include <filesystem>

#include "quelt/error.hpp"
#include "updater/updater_io_table.hpp"

namespace quelt::updater {

// The module beside the running program. Its directory comes from /proc/self/exe, never from the
// environment or the working directory, so nothing outside the bundle chooses the code the program runs.
// Loaded once and kept for the process's life (libcurl and its TLS library leave exit handlers behind, so
// it is never unloaded); a failure is not kept, so a module put back later is found by the next call.
// A missing or broken module fails with "the updater's module is unavailable: …".
[[nodiscard]] Result<const UpdaterIo*> updater_io();

// The module at `file`, opened with every symbol bound now and none shared with other code, its table
// checked against this build's. On success the module stays loaded; on failure it is closed again.
[[nodiscard]] Result<const UpdaterIo*> load_updater_io(const std::filesystem::path& file);

}  // namespace quelt::updater
