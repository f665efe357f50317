#include "single_instance/single_instance_listener.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "single_instance/single_instance_io.hpp"

namespace quelt {

namespace {

// How long one peer may take to deliver its request. Peers are served side by side, each against its own
// deadline, so an idle connection delays nobody else.
constexpr auto request_time_limit = std::chrono::seconds(2);
// Connections read at once; past this the oldest is dropped, so a flood cannot shut a real launch out.
constexpr std::size_t max_pending_connections = 64;

// One connection whose request is still arriving: the 4-byte size, then the body.
struct PendingConnection {
    int fd = -1;
    detail::Deadline deadline;
    std::string bytes;
    std::size_t wanted = 4;
    bool have_size = false;
};

enum class ReadState { waiting, complete, failed };

// Takes what the peer has sent so far; never blocks.
ReadState read_available(PendingConnection& pending) {
    for (;;) {
        char buffer[16 * 1024];
        std::size_t room = std::min(sizeof buffer, pending.wanted - pending.bytes.size());
        ssize_t got = ::recv(pending.fd, buffer, room, 0);
        if (got == 0) return ReadState::failed;
        if (got < 0) {
            if (errno == EINTR) continue;
            return (errno == EAGAIN || errno == EWOULDBLOCK) ? ReadState::waiting : ReadState::failed;
        }
        pending.bytes.append(buffer, static_cast<std::size_t>(got));
        if (pending.bytes.size() < pending.wanted) continue;
        if (pending.have_size) return ReadState::complete;
        const auto* header = reinterpret_cast<const unsigned char*>(pending.bytes.data());
        std::uint32_t size = (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
                             (std::uint32_t{header[2]} << 8) | std::uint32_t{header[3]};
        if (size > max_launch_request_bytes) return ReadState::failed;
        pending.bytes.clear();
        pending.wanted = size;
        pending.have_size = true;
        if (size == 0) return ReadState::complete;
    }
}

// Checks and acknowledges a complete request. Any failure just drops it: the peer sees no ack.
// While the instance is exiting a well-formed request is refused instead of taken.
std::optional<LaunchRequest> accept_request(const PendingConnection& pending,
                                            const std::atomic<bool>& refusing) {
    auto request = decode_launch_request(pending.bytes);
    if (!request) return std::nullopt;
    if (refusing.load()) {
        (void)detail::send_all_until(pending.fd, std::string_view(&kLaunchRefused, 1), pending.deadline);
        return std::nullopt;
    }
    if (!detail::send_all_until(pending.fd, std::string_view(&kLaunchAccepted, 1), pending.deadline))
        return std::nullopt;
    return std::move(*request);
}

void hand_over(SingleInstanceGuard::Listener* listener, LaunchRequest request) {
    try {
        listener->on_second(std::move(request));
    } catch (...) {
        // The callback's failure must not end the listener for later launches.
    }
}

void accept_connection(SingleInstanceGuard::Listener* listener, std::vector<PendingConnection>& pending) {
    int connection = ::accept4(listener->listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (connection < 0) return;  // the peer may have given up already; keep listening
    if (!detail::check_peer_is_same_user(connection)) {
        ::close(connection);
        return;
    }
    if (pending.size() >= max_pending_connections) {
        ::close(pending.front().fd);
        pending.erase(pending.begin());
    }
    pending.push_back({connection, std::chrono::steady_clock::now() + request_time_limit, {}, 4, false});
}

int poll_timeout_ms(const std::vector<PendingConnection>& pending) {
    if (pending.empty()) return -1;  // only launches or the wake descriptor can end this wait
    auto soonest = pending.front().deadline;
    for (const auto& p : pending) soonest = std::min(soonest, p.deadline);
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(soonest - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::int64_t>(0, left.count()) + 1);
}

void listen_loop(SingleInstanceGuard::Listener* listener) {
    std::vector<PendingConnection> pending;
    std::vector<pollfd> fds;
    for (;;) {
        fds.assign({{listener->listen_fd, POLLIN, 0}, {listener->wake_fd, POLLIN, 0}});
        for (const auto& p : pending) fds.push_back({p.fd, POLLIN, 0});
        // Bounded by the soonest connection deadline; with none pending it waits for the next launch or the
        // wake descriptor for the life of the guard.
        if (::poll(fds.data(), fds.size(), poll_timeout_ms(pending)) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents != 0) break;
        std::vector<LaunchRequest> ready;
        const auto now = std::chrono::steady_clock::now();
        // fds[i + 2] belongs to pending[i]: collect the outcome before the list changes.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < pending.size(); ++i) {
            auto& p = pending[i];
            ReadState state = fds[i + 2].revents != 0 ? read_available(p) : ReadState::waiting;
            if (state == ReadState::waiting && now >= p.deadline) state = ReadState::failed;
            if (state == ReadState::complete) {
                if (auto request = accept_request(p, listener->refusing))
                    ready.push_back(std::move(*request));
            }
            if (state == ReadState::waiting) {
                if (kept != i) pending[kept] = std::move(p);
                ++kept;
            } else {
                ::close(p.fd);
            }
        }
        pending.resize(kept);
        if (fds[0].revents != 0) accept_connection(listener, pending);
        for (auto& request : ready) hand_over(listener, std::move(request));
    }
    for (const auto& p : pending) ::close(p.fd);
}

}  // namespace

SingleInstanceGuard::Listener::~Listener() {
    if (thread.joinable()) {
        std::uint64_t one = 1;
        (void)!::write(wake_fd, &one, sizeof one);
        // Bounded: the thread only ever waits in poll, which the wake ends. A failed join leaves it detached.
        (void)thread.join();
    }
    if (listen_fd >= 0) ::close(listen_fd);
    if (!socket_path.empty()) ::unlink(socket_path.c_str());
    if (wake_fd >= 0) ::close(wake_fd);
    if (lock_fd >= 0) ::close(lock_fd);
}

[[nodiscard]] Result<std::unique_ptr<SingleInstanceGuard::Listener>> start_listener(
    std::filesystem::path socket_path, int lock_fd, int listen_fd,
    std::function<void(LaunchRequest)> on_second) {
    auto listener = std::make_unique<SingleInstanceGuard::Listener>();
    listener->socket_path = std::move(socket_path);
    listener->lock_fd = lock_fd;
    listener->listen_fd = listen_fd;
    listener->on_second = std::move(on_second);
    listener->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (listener->wake_fd < 0) return fail(std::string("cannot create an eventfd: ") + std::strerror(errno));
    auto thread = start_thread({"quelt-instance"}, [raw = listener.get()] { listen_loop(raw); });
    if (!thread) return fail("cannot start the single-instance listener thread: " + thread.error().message);
    listener->thread = std::move(*thread);
    return listener;
}

SingleInstanceGuard::SingleInstanceGuard(std::unique_ptr<Listener> listener)
    : listener_(std::move(listener)) {}

SingleInstanceGuard::~SingleInstanceGuard() = default;

void SingleInstanceGuard::refuse_launches() { listener_->refusing.store(true); }

const std::filesystem::path& SingleInstanceGuard::socket_path() const { return listener_->socket_path; }

}  // namespace quelt
