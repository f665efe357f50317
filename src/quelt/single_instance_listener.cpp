#include "quelt/single_instance_listener.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "quelt/single_instance_io.hpp"

namespace quelt {

namespace {

// How long one peer may take to deliver its request; the listener serves nobody else meanwhile.
constexpr auto request_time_limit = std::chrono::seconds(2);

// Reads, checks and acknowledges one request. Any failure just drops the connection: the peer sees no ack.
// While the instance is exiting the request is read and refused instead.
std::optional<LaunchRequest> read_request(int connection, const std::atomic<bool>& refusing) {
    if (!detail::check_peer_is_same_user(connection)) return std::nullopt;
    auto deadline = std::chrono::steady_clock::now() + request_time_limit;
    unsigned char header[4];
    if (!detail::recv_exact_until(connection, reinterpret_cast<char*>(header), sizeof header, deadline)) {
        return std::nullopt;
    }
    std::uint32_t size = (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
                         (std::uint32_t{header[2]} << 8) | std::uint32_t{header[3]};
    if (size > max_launch_request_bytes) return std::nullopt;
    std::string body(size, '\0');
    if (!detail::recv_exact_until(connection, body.data(), body.size(), deadline)) return std::nullopt;
    auto request = decode_launch_request(body);
    if (!request) return std::nullopt;
    if (refusing.load()) {
        (void)detail::send_all_until(connection, std::string_view(&kLaunchRefused, 1), deadline);
        return std::nullopt;
    }
    if (!detail::send_all_until(connection, std::string_view(&kLaunchAccepted, 1), deadline))
        return std::nullopt;
    return std::move(*request);
}

void listen_loop(SingleInstanceGuard::Listener* listener) {
    pthread_setname_np(pthread_self(), "quelt-instance");
    pollfd fds[2] = {{listener->listen_fd, POLLIN, 0}, {listener->wake_fd, POLLIN, 0}};
    for (;;) {
        // Unbounded on purpose: the listener waits for launches for the life of the guard; the wake
        // descriptor ends the wait.
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        if (fds[0].revents == 0) continue;
        int connection = ::accept4(listener->listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0) continue;  // the peer may have given up already; keep listening
        auto request = read_request(connection, listener->refusing);
        ::close(connection);
        if (!request) continue;
        try {
            listener->on_second(std::move(*request));
        } catch (...) {
            // The callback's failure must not end the listener for later launches.
        }
    }
}

}  // namespace

SingleInstanceGuard::Listener::~Listener() {
    if (thread.joinable()) {
        std::uint64_t one = 1;
        (void)!::write(wake_fd, &one, sizeof one);
        thread.join();  // bounded: the thread notices the wake within one request's time limit
    }
    if (listen_fd >= 0) ::close(listen_fd);
    if (!socket_path.empty()) ::unlink(socket_path.c_str());
    if (wake_fd >= 0) ::close(wake_fd);
    if (lock_fd >= 0) ::close(lock_fd);
}

Result<std::unique_ptr<SingleInstanceGuard::Listener>> start_listener(
    std::filesystem::path socket_path, int lock_fd, int listen_fd,
    std::function<void(LaunchRequest)> on_second) {
    auto listener = std::make_unique<SingleInstanceGuard::Listener>();
    listener->socket_path = std::move(socket_path);
    listener->lock_fd = lock_fd;
    listener->listen_fd = listen_fd;
    listener->on_second = std::move(on_second);
    listener->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (listener->wake_fd < 0) return fail(std::string("cannot create an eventfd: ") + std::strerror(errno));
    try {
        listener->thread = std::thread(listen_loop, listener.get());
    } catch (const std::system_error& error) {
        return fail(std::string("cannot start the single-instance listener thread: ") + error.what());
    }
    return listener;
}

SingleInstanceGuard::SingleInstanceGuard(std::unique_ptr<Listener> listener)
    : listener_(std::move(listener)) {}

SingleInstanceGuard::~SingleInstanceGuard() = default;

void SingleInstanceGuard::refuse_launches() { listener_->refusing.store(true); }

const std::filesystem::path& SingleInstanceGuard::socket_path() const { return listener_->socket_path; }

}  // namespace quelt
