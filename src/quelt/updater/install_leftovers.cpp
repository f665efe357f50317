#include "updater/install_leftovers.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "quelt/unique_fd.hpp"
#include "updater/errno_text.hpp"

namespace quelt::updater {

namespace {

constexpr std::string_view kStagingInfix = ".update-";
constexpr std::string_view kRandomPart = "XXXXXX";
// A bundle is a few levels deep; a tree far deeper is not one of ours, and each level holds a descriptor.
constexpr int kMaxDepth = 64;

bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The names in the directory `dir`, "." and ".." left out. Read whole before anything is removed, since
// removing entries while reading may skip some.
[[nodiscard]] Result<std::vector<std::string>> entry_names(int dir) {
    const int listing_fd = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    if (listing_fd < 0) return fail(errno_text(errno));
    DIR* listing = ::fdopendir(listing_fd);
    if (!listing) {
        const int err = errno;
        ::close(listing_fd);
        return fail(errno_text(err));
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    const int err = errno;
    ::closedir(listing);
    if (err != 0) return fail(errno_text(err));
    return names;
}

// Removes the directory `name` in `parent` and everything in it. Opened without following a link, and
// checked to be the directory that was looked at (`device`, `inode`), so a swap made meanwhile is refused;
// entries are looked at without following links, and a link is removed as a link. A directory on another
// file system (a mount point) stops the removal.
[[nodiscard]] Result<void> remove_tree_at(int parent, const std::string& name, dev_t device, ino_t inode,
                                          int depth) {
    if (depth > kMaxDepth)
        return fail("it is nested more than " + std::to_string(kMaxDepth) + " levels deep");
    UniqueFd dir(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.fd < 0) return fail("cannot open \"" + name + "\": " + errno_text(errno));
    struct stat opened {};
    if (::fstat(dir.fd, &opened) != 0) return fail(errno_text(errno));
    if (opened.st_dev != device || opened.st_ino != inode)
        return fail("\"" + name + "\" was replaced while it was being removed");
    auto names = entry_names(dir.fd);
    if (!names) return std::unexpected(names.error());
    for (const auto& entry : *names) {
        struct stat info {};
        if (::fstatat(dir.fd, entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            return fail("cannot look at \"" + entry + "\": " + errno_text(errno));
        }
        if (S_ISDIR(info.st_mode)) {
            if (info.st_dev != device) return fail("\"" + entry + "\" is on another file system");
            if (auto removed = remove_tree_at(dir.fd, entry, device, info.st_ino, depth + 1); !removed)
                return removed;
        } else if (::unlinkat(dir.fd, entry.c_str(), 0) != 0 && errno != ENOENT) {
            return fail("cannot remove \"" + entry + "\": " + errno_text(errno));
        }
    }
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        return fail("cannot remove \"" + name + "\": " + errno_text(errno));
    return {};
}

}  // namespace

std::string staging_name_template(std::string_view bundle_name) {
    return "." + std::string(bundle_name) + std::string(kStagingInfix) + std::string(kRandomPart);
}

bool is_staging_name(std::string_view name, std::string_view bundle_name) {
    const std::string pattern = staging_name_template(bundle_name);
    if (name.size() != pattern.size()) return false;
    const std::size_t fixed = pattern.size() - kRandomPart.size();
    if (name.substr(0, fixed) != std::string_view(pattern).substr(0, fixed)) return false;
    for (char c : name.substr(fixed))
        if (!is_ascii_alnum(c)) return false;
    return true;
}

[[nodiscard]] Result<LeftoverSweep> remove_install_leftovers(const std::filesystem::path& bundle) {
    std::error_code ec;
    const auto canonical = std::filesystem::canonical(bundle, ec);
    if (ec) return fail("the bundle directory \"" + bundle.string() + "\" cannot be found: " + ec.message());
    const auto parent = canonical.parent_path();
    const std::string bundle_name = canonical.filename().string();
    UniqueFd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent_fd.fd < 0)
        return fail("cannot open the directory \"" + parent.string() + "\": " + errno_text(errno));
    struct stat running {};
    if (::fstatat(parent_fd.fd, bundle_name.c_str(), &running, AT_SYMLINK_NOFOLLOW) != 0)
        return fail("cannot look at the bundle \"" + canonical.string() + "\": " + errno_text(errno));
    auto names = entry_names(parent_fd.fd);
    if (!names)
        return fail("cannot read the directory \"" + parent.string() + "\": " + names.error().message);

    LeftoverSweep sweep;
    const uid_t user = ::geteuid();
    for (const auto& name : *names) {
        if (!is_staging_name(name, bundle_name)) continue;
        struct stat info {};
        if (::fstatat(parent_fd.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const bool is_bundle = info.st_dev == running.st_dev && info.st_ino == running.st_ino;
        if (!S_ISDIR(info.st_mode) || info.st_uid != user || is_bundle) {
            ++sweep.kept;
            continue;
        }
        if (auto removed = remove_tree_at(parent_fd.fd, name, info.st_dev, info.st_ino, 0); !removed)
            return fail("could not remove the leftover \"" + (parent / name).string() +
                        "\": " + removed.error().message);
        ++sweep.removed;
    }
    return sweep;
}

}  // namespace quelt::updater
