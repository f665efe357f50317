#pragma once
// Where a download is kept until it is verified and installed: an unnamed temporary file, read back through
// a read-only mapping. Fresh anonymous memory costs a page fault per page on first touch, which made holding
// a large body in memory several times slower than the transfer itself; the page cache does not. The file has
// no name, so it goes with its descriptor, whatever happens. One thread at a time.
#include <cstdint>
#include <memory>
#include <span>

#include "quelt/error.hpp"
#include "quelt/unique_fd.hpp"

namespace quelt::updater {

class DownloadFile {
public:
    // In the system's temporary directory.
    [[nodiscard]] static Result<DownloadFile> create();

    DownloadFile(DownloadFile&&) noexcept;
    DownloadFile& operator=(DownloadFile&&) noexcept;
    ~DownloadFile();

    [[nodiscard]] Result<void> append(std::span<const std::uint8_t> bytes);
    std::uint64_t size() const { return size_; }

    // The whole content, valid until the file is appended to or goes. Empty for an empty file.
    [[nodiscard]] Result<std::span<const std::uint8_t>> bytes();

private:
    DownloadFile() = default;
    void unmap();

    UniqueFd fd_;
    std::uint64_t size_ = 0;
    void* map_ = nullptr;
    std::size_t map_size_ = 0;
};

}  // namespace quelt::updater
