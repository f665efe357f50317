/*
 * Keeps a download in an unnamed temporary file: append writes each piece to the descriptor, and
 * bytes maps the whole file read-only on first use and keeps that map until the next append, move
 * or destruction drops it. A span from bytes is therefore valid only until the next append on the
 * same object. The move operations hand over the descriptor and the map, leaving the source with
 * no map to unmap.
 */
#include "quelt/download_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "quelt/write_all.hpp"

namespace quelt::updater {

Result<DownloadFile> DownloadFile::create() {
    std::error_code ec;
    auto dir = std::filesystem::temp_directory_path(ec);
    if (ec) dir = "/tmp";
    DownloadFile file;
    // O_TMPFILE makes a file with no name, so nothing is left on disk if the process dies.
    file.fd_.fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (file.fd_.fd < 0) {
        // File systems without unnamed files: a named one, unlinked at once.
        std::string name = (dir / "quelt-download-XXXXXX").string();
        file.fd_.fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (file.fd_.fd < 0)
            return fail("could not make a file for the download: " + std::string(std::strerror(errno)));
        ::unlink(name.c_str());
    }
    return file;
}

DownloadFile::DownloadFile(DownloadFile&& other) noexcept
    : fd_(other.fd_.release()),
      size_(other.size_),
      map_(std::exchange(other.map_, nullptr)),
      map_size_(std::exchange(other.map_size_, 0)) {}

DownloadFile& DownloadFile::operator=(DownloadFile&& other) noexcept {
    if (this != &other) {
        unmap();
        fd_.reset();
        fd_.fd = other.fd_.release();
        size_ = other.size_;
        map_ = std::exchange(other.map_, nullptr);
        map_size_ = std::exchange(other.map_size_, 0);
    }
    return *this;
}

DownloadFile::~DownloadFile() { unmap(); }

void DownloadFile::unmap() {
    if (map_ != nullptr) ::munmap(map_, map_size_);
    map_ = nullptr;
    map_size_ = 0;
}

Result<void> DownloadFile::append(std::span<const std::uint8_t> bytes) {
    // The map covers only the old size, so it is dropped before the file grows.
    unmap();
    if (!write_all(fd_.fd, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
        return fail("could not keep the download: " + std::string(std::strerror(errno)));
    size_ += bytes.size();
    return {};
}

Result<std::span<const std::uint8_t>> DownloadFile::bytes() {
    // mmap rejects a zero length, so an empty download yields an empty span without mapping.
    if (size_ == 0) return std::span<const std::uint8_t>();
    if (map_ == nullptr) {
        void* map = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_.fd, 0);
        if (map == MAP_FAILED)
            return fail("could not read the download back: " + std::string(std::strerror(errno)));
        map_ = map;
        map_size_ = size_;
    }
    return std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(map_), map_size_);
}

}  // namespace quelt::updater
