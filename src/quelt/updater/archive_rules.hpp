#pragma once
// What an update archive may hold: the checks of its entries' names and links, pure, made before and after
// the unpack (the unpack itself is in the updater's I/O module). Any thread.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "quelt/error.hpp"

namespace quelt::updater {

// `text` in double quotes, as the failures name an entry.
[[nodiscard]] std::string quoted_entry(std::string_view text);

// An entry name's components, with "" and "." dropped; fails on "..".
[[nodiscard]] Result<std::vector<std::string_view>> entry_components(std::string_view name);

// The components joined with "/": the key an entry has among the archive's links.
[[nodiscard]] std::string entry_key(const std::vector<std::string_view>& parts);

// Why an archive entry may not be unpacked, or nothing when it may. `type` is the entry's file type
// (S_IFREG, S_IFDIR, S_IFLNK …); `link` the symbolic or hard link target, empty for other entries.
[[nodiscard]] Result<void> check_archive_entry(std::string_view name, unsigned type, std::string_view link,
                                               bool hard_link);

// Whether every symbolic link of an unpacked tree stays inside it, judged by where it really leads: `links`
// maps each link's name (components below the bundle, joined with "/") to its target text, and a walk
// through one link to the next follows them as the kernel would. Fails naming the first link that leads
// above the bundle, to an absolute path, or round a loop.
[[nodiscard]] Result<void> check_archive_links(const std::map<std::string, std::string>& links);

}  // namespace quelt::updater
