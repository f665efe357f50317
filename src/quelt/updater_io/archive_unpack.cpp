/*
 * Unpacks a gzip-compressed tar archive held in memory into dest, one entry at a time, rewriting
 * each entry's name to a path below dest before libarchive writes it to disk. Each entry is first
 * passed through check_archive_entry. Symbolic links, and hard links to them, are recorded so that
 * check_archive_links can judge the whole set once every entry is on disk. The archive must also
 * hold a top-level executable regular file "corvel", or the call fails. Any failure returns at
 * once with its reason and leaves the entries already written under dest.
 */
#include <archive.h>
#include <archive_entry.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "updater/archive_rules.hpp"
#include "updater_io/updater_io_parts.hpp"

namespace quelt::updater::io {

namespace {

// These free the reader and the disk writer on every return path, including the early failures
// inside the loop.
struct ArchiveReadDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct ArchiveWriteDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};

std::string unpack_error_text(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "unknown error";
}

}  // namespace

[[nodiscard]] Result<void> unpack_bundle(std::span<const std::uint8_t> bytes,
                                         const std::filesystem::path& dest, std::chrono::seconds pause) {
    std::unique_ptr<archive, ArchiveReadDeleter> in(archive_read_new());
    std::unique_ptr<archive, ArchiveWriteDeleter> out(archive_write_disk_new());
    if (!in || !out) return fail("out of memory");
    archive_read_support_filter_gzip(in.get());
    archive_read_support_format_tar(in.get());
    // Times and permission bits are kept from the archive; the two secure flags make libarchive
    // refuse to write through an existing symbolic link or to a name containing "..".
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                  ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                  ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    if (archive_read_open_memory(in.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
        return fail(std::string("the download is not a gzip-compressed tar archive: ") +
                    unpack_error_text(in.get()));
    bool has_program = false;
    // The symbolic links unpacked so far, by name below the bundle: a chain of them is judged as a whole.
    std::map<std::string, std::string> links;
    for (;;) {
        archive_entry* entry = nullptr;
        int r = archive_read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        // A warning still yields a usable header, so only worse results end the unpacking.
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            return fail("the download is not a readable tar.gz archive: " + unpack_error_text(in.get()));
        }
        const char* raw_name = archive_entry_pathname(entry);
        std::string name = raw_name ? raw_name : "";
        const char* hard = archive_entry_hardlink(entry);
        const char* sym = archive_entry_symlink(entry);
        const bool is_hard = hard != nullptr;
        std::string link = is_hard ? hard : (sym ? sym : "");
        auto allowed = check_archive_entry(name, archive_entry_filetype(entry), link, is_hard);
        if (!allowed) return std::unexpected(allowed.error());
        auto parts = entry_components(name);
        // The bundle's own directory ("./") exists already.
        if (parts->empty()) continue;
        std::filesystem::path target = dest;
        for (auto part : *parts) target /= std::string(part);
        // Only a top-level regular file with the owner's execute bit (0100) counts; a hard link
        // named "corvel" does not.
        if (parts->size() == 1 && (*parts)[0] == "corvel" && archive_entry_filetype(entry) == AE_IFREG &&
            !is_hard && (archive_entry_perm(entry) & 0100))
            has_program = true;
        // From here the entry's name is its full path below dest, so the writer never resolves it
        // against the working directory.
        archive_entry_copy_pathname(entry, target.c_str());
        const std::string key = entry_key(*parts);
        if (!is_hard && archive_entry_filetype(entry) == AE_IFLNK) {
            links[key] = link;
        } else if (auto via = is_hard ? links.find(entry_key(*entry_components(link))) : links.end();
                   via != links.end()) {
            // A hard link to a symbolic link is that link again, read from another directory.
            links[key] = std::string(via->second);
        } else {
            // A regular file or directory that takes a recorded link's name drops that link from
            // the final check.
            links.erase(key);
        }
        // A hard link's target is rewritten the same way, so it points at the entry already
        // unpacked below dest.
        if (is_hard) {
            std::filesystem::path link_target = dest;
            auto link_parts = entry_components(link);
            for (auto part : *link_parts) link_target /= std::string(part);
            archive_entry_copy_hardlink(entry, link_target.c_str());
        }
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
            return fail("could not unpack " + quoted_entry(name) + ": " + unpack_error_text(out.get()));
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        for (;;) {
            r = archive_read_data_block(in.get(), &block, &size, &offset);
            if (r == ARCHIVE_EOF) break;
            if (r != ARCHIVE_OK)
                return fail("could not read " + quoted_entry(name) + ": " + unpack_error_text(in.get()));
            if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK)
                return fail("could not unpack " + quoted_entry(name) + ": " + unpack_error_text(out.get()));
        }
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
            return fail("could not unpack " + quoted_entry(name) + ": " + unpack_error_text(out.get()));
        // The pause applies once: std::exchange zeroes it after the first regular file, so a
        // 5-second pause delays only that file.
        if (pause.count() > 0 && archive_entry_filetype(entry) == AE_IFREG)
            std::this_thread::sleep_for(std::exchange(pause, std::chrono::seconds(0)));
    }
    // Closing lets the writer apply the directory times and permissions it held back, so the link
    // check below sees the finished tree.
    if (archive_write_close(out.get()) != ARCHIVE_OK)
        return fail(std::string("could not finish unpacking: ") + unpack_error_text(out.get()));
    // With every link in place: a link that looked inside when it came may lead out through a later one.
    if (auto inside = check_archive_links(links); !inside) return inside;
    if (!has_program) return fail("the archive holds no executable \"corvel\" at its top");
    return {};
}

}  // namespace quelt::updater::io
