#pragma once
// Sole ownership of one file descriptor, so that every early return closes what it opened. Any thread; one
// owner at a time.
#include <unistd.h>

#include <utility>

namespace quelt {

struct UniqueFd {
    int fd = -1;  // -1: nothing held

    UniqueFd() = default;
    explicit UniqueFd(int value) : fd(value) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd = other.release();
        }
        return *this;
    }
    ~UniqueFd() { reset(); }

    // Gives the descriptor up without closing it.
    int release() { return std::exchange(fd, -1); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

}  // namespace quelt
