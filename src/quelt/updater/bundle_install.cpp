/*
 * Installs a new bundle by unpacking the archive into a fresh directory in the bundle's parent and
 * exchanging the two trees with one rename, so the bundle path moves from the old tree to the
 * complete new one in a single step; afterwards the staging directory holds the old tree and is
 * removed.
 */
#include "updater/bundle_install.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>

#include "updater/errno_text.hpp"
#include "updater/install_leftovers.hpp"

namespace quelt::updater {

namespace {

// Calls renameat2 through syscall, which swaps the two paths atomically; both must be on one file
// system.
int rename_exchange(const std::filesystem::path& a, const std::filesystem::path& b) {
    return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(),
                                      static_cast<unsigned>(RENAME_EXCHANGE)));
}

}  // namespace

[[nodiscard]] Result<void> install_bundle(std::span<const std::uint8_t> archive,
                                          const std::filesystem::path& bundle, const InstallPauses& pauses) {
    std::error_code ec;
    // Resolving links first makes the staging directory and the swap act on the real directory.
    auto canonical = std::filesystem::canonical(bundle, ec);
    if (ec)
        return fail("the bundle directory " + quoted_entry(bundle.string()) +
                    " cannot be found: " + ec.message());
    const auto parent = canonical.parent_path();
    if (::access(canonical.c_str(), W_OK) != 0 || ::access(parent.c_str(), W_OK) != 0)
        return fail("the bundle directory " + quoted_entry(canonical.string()) +
                    " is not writable: " + errno_text(errno));

    // Staging beside the bundle keeps both trees on one file system, as the exchange needs.
    std::string staging_template = (parent / staging_name_template(canonical.filename().string())).string();
    if (::mkdtemp(staging_template.data()) == nullptr)
        return fail("could not make a directory beside the bundle: " + errno_text(errno));
    const std::filesystem::path staging = staging_template;
    auto unpacked = unpack_bundle(archive, staging, pauses.in_unpack);
    if (!unpacked) {
        std::filesystem::remove_all(staging, ec);
        return unpacked;
    }
    ::chmod(staging.c_str(), 0755);
    if (rename_exchange(staging, canonical) != 0) {
        int err = errno;
        std::filesystem::remove_all(staging, ec);
        return fail("could not swap the new bundle in: " + errno_text(err));
    }
    if (pauses.after_swap.count() > 0) std::this_thread::sleep_for(pauses.after_swap);
    // `staging` now holds the old tree. The running program keeps its open files, so it may go.
    std::filesystem::remove_all(staging, ec);
    return {};
}

}  // namespace quelt::updater
