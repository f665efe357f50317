#pragma once
// Installing a downloaded bundle: a gzip-compressed tar of the bundle directory's contents ("corvel",
// "corvel-backend", "corvel-tts", "webext/", "resources/", entry names relative to the bundle, "./"
// allowed) is unpacked into a new directory beside the bundle and swapped in with one atomic rename.
// Blocks the caller; any thread but the main one.
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "quelt/error.hpp"
#include "quelt/updater.hpp"

namespace quelt::updater {

// Why an archive entry may not be unpacked, or nothing when it may. `type` is the entry's file type
// (S_IFREG, S_IFDIR, S_IFLNK …); `link` the symbolic or hard link target, empty for other entries.
[[nodiscard]] Result<void> check_archive_entry(std::string_view name, unsigned type, std::string_view link,
                                               bool hard_link);

// Whether every symbolic link of an unpacked tree stays inside it, judged by where it really leads: `links`
// maps each link's name (components below the bundle, joined with "/") to its target text, and a walk
// through one link to the next follows them as the kernel would. Fails naming the first link that leads
// above the bundle, to an absolute path, or round a loop.
[[nodiscard]] Result<void> check_archive_links(const std::map<std::string, std::string>& links);

// Unpacks the archive into `dest` (an empty directory that exists). Every entry is checked first: an
// absolute path, "..", a link that points outside (alone, or through the archive's other links), a device,
// FIFO or socket fails the whole unpack.
// The archive must hold an executable "corvel". Partial output stays in `dest` on failure. `pause` (tests
// only) is slept after the first file is written.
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
