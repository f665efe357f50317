#pragma once
// Installing a downloaded bundle: a gzip-compressed tar of the bundle directory's contents ("corvel",
// "corvel-backend", "corvel-tts", "quelt_updater_io.so", "webext/", "resources/", entry names relative to
// the bundle, "./" allowed) is unpacked into a new directory beside the bundle and swapped in with one atomic
// rename. Blocks the caller; any thread but the main one.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "quelt/error.hpp"
#include "quelt/updater.hpp"
#include "updater/archive_rules.hpp"

namespace quelt::updater {

// Unpacks the archive into `dest` (an empty directory that exists). Every entry is checked first: an
// absolute path, "..", a link that points outside (alone, or through the archive's other links), a device,
// FIFO or socket fails the whole unpack.
// The archive must hold an executable "corvel". Partial output stays in `dest` on failure. `pause` (tests
// only) is slept after the first file is written. The unpack runs in the updater's I/O module
// (updater_io_loader.hpp); without it, it fails before writing anything.
[[nodiscard]] Result<void> unpack_bundle(std::span<const std::uint8_t> archive,
                                         const std::filesystem::path& dest,
                                         std::chrono::seconds pause = std::chrono::seconds(0));

// Replaces the bundle directory `bundle` with the archive's contents: unpacks beside it, swaps the two
// trees with renameat2(RENAME_EXCHANGE), then removes the old tree. On any failure before the swap the
// bundle is untouched and the new tree is removed. `pauses` are for tests only. A process killed before the
// end leaves the staging directory behind, which remove_install_leftovers removes at a later start.
[[nodiscard]] Result<void> install_bundle(std::span<const std::uint8_t> archive,
                                          const std::filesystem::path& bundle,
                                          const InstallPauses& pauses = {});

}  // namespace quelt::updater
