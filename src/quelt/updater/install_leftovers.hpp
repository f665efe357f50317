#pragma once
// What an interrupted installation leaves beside the bundle, and its removal at the next start. An
// installation unpacks into ".<bundle>.update-XXXXXX" (mkdtemp's six letters and digits) and swaps it in;
// a process killed during the unpack, or between the swap and the removal of the old tree, leaves that
// directory behind. Blocks the caller (it walks a whole tree); any thread but the main one.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "quelt/error.hpp"

namespace quelt::updater {

// The mkdtemp template of the directory an installation of the bundle named `bundle_name` unpacks into.
std::string staging_name_template(std::string_view bundle_name);

// True when `name` is a name staging_name_template(bundle_name) can turn into: the same text with each
// "X" replaced by an ASCII letter or digit. Pure.
bool is_staging_name(std::string_view name, std::string_view bundle_name);

struct LeftoverSweep {
    std::size_t removed = 0;  // directories removed whole
    std::size_t kept = 0;     // staging names left alone: not a directory, another owner, or the bundle
};

// Removes, beside the bundle, every directory whose name is a staging name of it, that this user owns and
// that is not the bundle itself. Nothing is followed: a staging name that is a symbolic link or a file is
// left alone, and links inside a removed tree are removed as links; the removal stays on the tree's own
// file system. Fails on the first tree that cannot be removed whole (what was removed stays removed).
[[nodiscard]] Result<LeftoverSweep> remove_install_leftovers(const std::filesystem::path& bundle);

}  // namespace quelt::updater
