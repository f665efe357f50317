/*
 * Writes a whole buffer to a descriptor, resuming after short writes and EINTR; write_stderr
 * ignores the result.
 */
#include "quelt/write_all.hpp"

#include <unistd.h>

#include <cerrno>

namespace quelt {

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        // A zero return makes no progress, so it fails with EIO rather than spinning.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void write_stderr(std::string_view text) { write_all(STDERR_FILENO, text); }

}  // namespace quelt
