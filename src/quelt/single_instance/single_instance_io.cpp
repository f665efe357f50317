/*
 * Socket I/O that gives up at a deadline: send and receive loop on non-blocking calls and, on
 * EAGAIN, wait in wait_for until the descriptor is ready or the deadline passes; failures come
 * back as Results with a message.
 */
#include "single_instance/single_instance_io.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quelt::detail {

[[nodiscard]] Result<void> wait_for(int fd, short events, Deadline deadline) {
    for (;;) {
        // Truncated to whole milliseconds, so 3.7 ms becomes 3, and 0.4 ms left already counts as
        // timed out.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) return fail("timed out");
        pollfd entry{fd, events, 0};
        // The extra millisecond makes poll sleep past the deadline rather than wake just short of
        // it; a timeout (rc 0) loops back and fails.
        int rc = ::poll(&entry, 1, static_cast<int>(left.count()) + 1);
        if (rc > 0) return {};
        if (rc < 0 && errno != EINTR) return fail(std::string("poll failed: ") + std::strerror(errno));
    }
}

[[nodiscard]] Result<void> send_all_until(int fd, std::string_view bytes, Deadline deadline) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a vanished peer into an EPIPE failure here instead of a SIGPIPE.
        ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (auto ready = wait_for(fd, POLLOUT, deadline); !ready) return ready;
            continue;
        }
        return fail(std::string("send failed: ") + std::strerror(errno));
    }
    return {};
}

[[nodiscard]] Result<void> recv_exact_until(int fd, char* out, std::size_t size, Deadline deadline) {
    while (size > 0) {
        ssize_t got = ::recv(fd, out, size, 0);
        if (got > 0) {
            out += got;
            size -= static_cast<std::size_t>(got);
            continue;
        }
        // An orderly close by the peer; hand_over treats this as dropped when it comes before the
        // deadline.
        if (got == 0) return fail("the connection was closed");
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (auto ready = wait_for(fd, POLLIN, deadline); !ready) return ready;
            continue;
        }
        return fail(std::string("receive failed: ") + std::strerror(errno));
    }
    return {};
}

[[nodiscard]] Result<void> check_peer_is_same_user(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    // On Linux, SO_PEERCRED reports the peer's credentials as of when it connected.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
        return fail(std::string("cannot identify the peer: ") + std::strerror(errno));
    }
    if (peer.uid != ::geteuid()) {
        return fail(std::string("the peer runs as user ") + std::to_string(peer.uid) +
                    ", not as this user (" + std::to_string(::geteuid()) + ")");
    }
    return {};
}

}  // namespace quelt::detail
