#include "updater/bundle_install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "updater/errno_text.hpp"
#include "updater/install_leftovers.hpp"

namespace quelt::updater {

namespace {

struct ReadDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string archive_text(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "unknown error";
}

// The name's components, with "" and "." dropped; fails on "..".
[[nodiscard]] Result<std::vector<std::string_view>> components(std::string_view name) {
    std::vector<std::string_view> parts;
    while (!name.empty()) {
        auto slash = name.find('/');
        std::string_view part = name.substr(0, slash);
        if (part == "..") return fail("the archive entry " + in_quotes(name) + " climbs out with \"..\"");
        if (!part.empty() && part != ".") parts.push_back(part);
        if (slash == std::string_view::npos) break;
        name.remove_prefix(slash + 1);
    }
    return parts;
}

int rename_exchange(const std::filesystem::path& a, const std::filesystem::path& b) {
    return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(),
                                      static_cast<unsigned>(RENAME_EXCHANGE)));
}

template <class Parts>
std::string key_of(const Parts& parts) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) out += '/';
        out += part;
    }
    return out;
}

// Links a path may pass through before it is taken as a loop, as the kernel's own limit.
inline constexpr int kMaxLinkExpansions = 40;

// Walks `target` from the directory `at` (components below the bundle) the way the kernel would, each
// component that is one of `links` replaced by where that link leads; `at` ends where the walk ends. False
// when the walk rises above the bundle, leaves it through an absolute target, or loops.
bool walk_inside(std::vector<std::string>& at, std::string_view target,
                 const std::map<std::string, std::string>& links, int& expansions) {
    if (target.empty() || target.front() == '/') return false;
    while (!target.empty()) {
        const auto slash = target.find('/');
        const std::string_view part = target.substr(0, slash);
        if (part == "..") {
            if (at.empty()) return false;
            at.pop_back();
        } else if (!part.empty() && part != ".") {
            at.emplace_back(part);
            if (auto link = links.find(key_of(at)); link != links.end()) {
                if (++expansions > kMaxLinkExpansions) return false;
                at.pop_back();
                if (!walk_inside(at, link->second, links, expansions)) return false;
            }
        }
        if (slash == std::string_view::npos) break;
        target.remove_prefix(slash + 1);
    }
    return true;
}

}  // namespace

Result<void> check_archive_links(const std::map<std::string, std::string>& links) {
    for (const auto& [name, target] : links) {
        std::vector<std::string> at;
        for (std::string_view rest = name; !rest.empty();) {
            const auto slash = rest.find('/');
            at.emplace_back(rest.substr(0, slash));
            if (slash == std::string_view::npos) break;
            rest.remove_prefix(slash + 1);
        }
        at.pop_back();  // a link's target is read from the directory it sits in
        int expansions = 0;
        if (!walk_inside(at, target, links, expansions))
            return fail("the archive entry " + in_quotes(name) + " is a link that points outside the bundle");
    }
    return {};
}

[[nodiscard]] Result<void> check_archive_entry(std::string_view name, unsigned type, std::string_view link,
                                               bool hard_link) {
    if (name.empty()) return fail("the archive has an entry without a name");
    if (name.front() == '/') return fail("the archive entry " + in_quotes(name) + " has an absolute path");
    auto parts = components(name);
    if (!parts) return std::unexpected(parts.error());
    if (parts->empty() && type != AE_IFDIR)
        return fail("the archive entry " + in_quotes(name) + " names no file");
    if (hard_link) {
        // A hard link names another entry of the archive.
        if (link.empty() || link.front() == '/')
            return fail("the archive entry " + in_quotes(name) + " links outside the bundle");
        auto target = components(link);
        if (!target || target->empty())
            return fail("the archive entry " + in_quotes(name) + " links outside the bundle");
        return {};
    }
    switch (type) {
        case AE_IFREG:
        case AE_IFDIR:
            return {};
        case AE_IFLNK: {
            if (link.empty() || link.front() == '/')
                return fail("the archive entry " + in_quotes(name) +
                            " is a link that points outside the bundle");
            // Resolved lexically from the link's own directory; it may not rise above the bundle.
            long depth = static_cast<long>(parts->size()) - 1;
            while (!link.empty()) {
                auto slash = link.find('/');
                std::string_view part = link.substr(0, slash);
                if (part == "..") {
                    if (--depth < 0)
                        return fail("the archive entry " + in_quotes(name) +
                                    " is a link that points outside the bundle");
                } else if (!part.empty() && part != ".") {
                    ++depth;
                }
                if (slash == std::string_view::npos) break;
                link.remove_prefix(slash + 1);
            }
            return {};
        }
        default:
            return fail("the archive entry " + in_quotes(name) + " is a device, FIFO or socket");
    }
}

[[nodiscard]] Result<void> unpack_bundle(std::span<const std::uint8_t> bytes,
                                         const std::filesystem::path& dest, std::chrono::seconds pause) {
    std::unique_ptr<archive, ReadDeleter> in(archive_read_new());
    std::unique_ptr<archive, WriteDeleter> out(archive_write_disk_new());
    if (!in || !out) return fail("out of memory");
    archive_read_support_filter_gzip(in.get());
    archive_read_support_format_tar(in.get());
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                  ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                  ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    if (archive_read_open_memory(in.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
        return fail(std::string("the download is not a gzip-compressed tar archive: ") +
                    archive_text(in.get()));
    bool has_program = false;
    // The symbolic links unpacked so far, by name below the bundle: a chain of them is judged as a whole.
    std::map<std::string, std::string> links;
    for (;;) {
        archive_entry* entry = nullptr;
        int r = archive_read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            return fail("the download is not a readable tar.gz archive: " + archive_text(in.get()));
        }
        const char* raw_name = archive_entry_pathname(entry);
        std::string name = raw_name ? raw_name : "";
        const char* hard = archive_entry_hardlink(entry);
        const char* sym = archive_entry_symlink(entry);
        const bool is_hard = hard != nullptr;
        std::string link = is_hard ? hard : (sym ? sym : "");
        auto allowed = check_archive_entry(name, archive_entry_filetype(entry), link, is_hard);
        if (!allowed) return std::unexpected(allowed.error());
        auto parts = components(name);
        // The bundle's own directory ("./") exists already.
        if (parts->empty()) continue;
        std::filesystem::path target = dest;
        for (auto part : *parts) target /= std::string(part);
        if (parts->size() == 1 && (*parts)[0] == "corvel" && archive_entry_filetype(entry) == AE_IFREG &&
            !is_hard && (archive_entry_perm(entry) & 0100))
            has_program = true;
        archive_entry_copy_pathname(entry, target.c_str());
        const std::string key = key_of(*parts);
        if (!is_hard && archive_entry_filetype(entry) == AE_IFLNK) {
            links[key] = link;
        } else if (auto via = is_hard ? links.find(key_of(*components(link))) : links.end();
                   via != links.end()) {
            // A hard link to a symbolic link is that link again, read from another directory.
            links[key] = std::string(via->second);
        } else {
            links.erase(key);
        }
        if (is_hard) {
            std::filesystem::path link_target = dest;
            auto link_parts = components(link);
            for (auto part : *link_parts) link_target /= std::string(part);
            archive_entry_copy_hardlink(entry, link_target.c_str());
        }
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
            return fail("could not unpack " + in_quotes(name) + ": " + archive_text(out.get()));
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        for (;;) {
            r = archive_read_data_block(in.get(), &block, &size, &offset);
            if (r == ARCHIVE_EOF) break;
            if (r != ARCHIVE_OK)
                return fail("could not read " + in_quotes(name) + ": " + archive_text(in.get()));
            if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK)
                return fail("could not unpack " + in_quotes(name) + ": " + archive_text(out.get()));
        }
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
            return fail("could not unpack " + in_quotes(name) + ": " + archive_text(out.get()));
        if (pause.count() > 0 && archive_entry_filetype(entry) == AE_IFREG)
            std::this_thread::sleep_for(std::exchange(pause, std::chrono::seconds(0)));
    }
    if (archive_write_close(out.get()) != ARCHIVE_OK)
        return fail(std::string("could not finish unpacking: ") + archive_text(out.get()));
    // With every link in place: a link that looked inside when it came may lead out through a later one.
    if (auto inside = check_archive_links(links); !inside) return inside;
    if (!has_program) return fail("the archive holds no executable \"corvel\" at its top");
    return {};
}

[[nodiscard]] Result<void> install_bundle(std::span<const std::uint8_t> archive,
                                          const std::filesystem::path& bundle, const InstallPauses& pauses) {
    std::error_code ec;
    auto canonical = std::filesystem::canonical(bundle, ec);
    if (ec)
        return fail("the bundle directory " + in_quotes(bundle.string()) +
                    " cannot be found: " + ec.message());
    const auto parent = canonical.parent_path();
    if (::access(canonical.c_str(), W_OK) != 0 || ::access(parent.c_str(), W_OK) != 0)
        return fail("the bundle directory " + in_quotes(canonical.string()) +
                    " is not writable: " + errno_text(errno));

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
