// Deciding between primary and second launch, and the second launch's handover.
#include "single_instance/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <thread>

#include "quelt/unique_fd.hpp"
#include "single_instance/single_instance_io.hpp"
#include "single_instance/single_instance_listener.hpp"

namespace quelt {

namespace {

using Outcome = std::variant<std::unique_ptr<SingleInstanceGuard>, HandedOver>;

// The primary may still be setting up its socket, so connecting is retried for this long.
constexpr auto connect_time_limit = std::chrono::seconds(2);
constexpr auto connect_retry_pause = std::chrono::milliseconds(25);
// Sending the request and getting the answer; a primary that is alive answers at once.
constexpr auto answer_time_limit = std::chrono::seconds(5);
// An exiting primary refuses launches; its exit sequence takes up to about 7 s before it lets the lock go.
constexpr auto exiting_primary_wait = std::chrono::seconds(15);

// `dropped`: the primary hung up before it answered, which is what one that is letting go of its lock does
// to the launches it has not answered yet.
enum class Handover { taken, refused, dropped };

[[nodiscard]] Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.size() >= sizeof address.sun_path) {
        return fail(std::string("the socket path ") + text + " is longer than " +
                    std::to_string(sizeof address.sun_path - 1) + " bytes");
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// True when the lock is now ours, false when another process holds it.
[[nodiscard]] Result<bool> try_lock(int lock_fd) {
    for (;;) {
        if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EWOULDBLOCK) return false;
        if (errno != EINTR) return fail(std::string("cannot lock: ") + std::strerror(errno));
    }
}

[[nodiscard]] Result<Outcome> become_primary(const std::filesystem::path& socket_path, UniqueFd& lock,
                                             std::function<void(LaunchRequest)>& on_second) {
    auto address = socket_address(socket_path);
    if (!address) return std::unexpected(address.error());
    // We hold the lock, so a socket file here was left by an instance that ended without cleaning up.
    if (::unlink(socket_path.c_str()) != 0 && errno != ENOENT) {
        return fail(std::string("cannot remove the stale socket ") + socket_path.string() + ": " +
                    std::strerror(errno));
    }
    UniqueFd listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (listening.fd < 0) return fail(std::string("cannot create a socket: ") + std::strerror(errno));
    if (::bind(listening.fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        return fail(std::string("cannot bind ") + socket_path.string() + ": " + std::strerror(errno));
    }
    if (::listen(listening.fd, 16) != 0) {
        int error = errno;
        ::unlink(socket_path.c_str());
        return fail(std::string("cannot listen on ") + socket_path.string() + ": " + std::strerror(error));
    }
    auto listener = start_listener(socket_path, lock.release(), listening.release(), std::move(on_second));
    if (!listener) return std::unexpected(listener.error());
    return Outcome(std::make_unique<SingleInstanceGuard>(std::move(*listener)));
}

// One connection attempt: the connected socket, -1 when the primary is not reachable yet, or an error.
[[nodiscard]] Result<int> try_connect(const sockaddr_un& address) {
    UniqueFd connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (connection.fd < 0) return fail(std::string("cannot create a socket: ") + std::strerror(errno));
    int rc;
    do {
        rc = ::connect(connection.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return connection.release();
    // Not there yet (ENOENT), left by a crash (ECONNREFUSED), or its backlog is full (EAGAIN).
    if (errno == ENOENT || errno == ECONNREFUSED || errno == EAGAIN) return -1;
    return fail(std::string("cannot connect: ") + std::strerror(errno));
}

[[nodiscard]] Result<Handover> hand_over(int connection, const LaunchRequest& self) {
    if (auto peer = detail::check_peer_is_same_user(connection); !peer) return std::unexpected(peer.error());
    std::string body = encode_launch_request(self);
    if (body.size() > max_launch_request_bytes) {
        return fail(std::string("the arguments take ") + std::to_string(body.size()) + " bytes; at most " +
                    std::to_string(max_launch_request_bytes) + " can be handed over");
    }
    std::string message;
    auto size = static_cast<std::uint32_t>(body.size());
    for (int shift = 24; shift >= 0; shift -= 8) message.push_back(static_cast<char>((size >> shift) & 0xff));
    message += body;
    auto deadline = std::chrono::steady_clock::now() + answer_time_limit;
    // A failure before the deadline is the primary closing or resetting the connection, not a timeout.
    auto hung_up = [&] { return std::chrono::steady_clock::now() < deadline; };
    if (auto sent = detail::send_all_until(connection, message, deadline); !sent) {
        if (hung_up()) return Handover::dropped;
        return fail("sending the launch failed: " + sent.error().message);
    }
    char answer = 0;
    if (auto got = detail::recv_exact_until(connection, &answer, 1, deadline); !got) {
        if (hung_up()) return Handover::dropped;
        return fail(std::string("no answer within ") + std::to_string(answer_time_limit.count()) +
                    " s: " + got.error().message);
    }
    if (answer == kLaunchRefused) return Handover::refused;
    if (answer != kLaunchAccepted) return fail("the answer was not an acknowledgement");
    return Handover::taken;
}

}  // namespace

[[nodiscard]] Result<Outcome> acquire_single_instance(const std::filesystem::path& runtime_dir,
                                                      std::string_view identifier, const LaunchRequest& self,
                                                      std::function<void(LaunchRequest)> on_second) {
    auto lock_path = runtime_dir / (std::string(identifier) + ".lock");
    auto socket_path = runtime_dir / (std::string(identifier) + ".sock");
    UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.fd < 0) {
        return fail(std::string("cannot open the lock file ") + lock_path.string() + ": " +
                    std::strerror(errno));
    }
    auto address = socket_address(socket_path);
    if (!address) return std::unexpected(address.error());

    auto give_up_at = std::chrono::steady_clock::now() + connect_time_limit;
    bool refused_once = false;
    bool dropped_once = false;
    for (;;) {
        auto locked = try_lock(lock.fd);
        if (!locked) return fail(std::string(lock_path.string()) + " " + locked.error().message);
        if (*locked) return become_primary(socket_path, lock, on_second);

        auto connected = try_connect(*address);
        if (!connected) {
            return fail(std::string("another instance is running, but its socket ") + socket_path.string() +
                        " is unusable: " + connected.error().message);
        }
        if (*connected >= 0) {
            UniqueFd connection(*connected);
            auto handed = hand_over(connection.fd, self);
            if (!handed) {
                return fail(std::string("another instance is running, but it did not take this launch (") +
                            socket_path.string() + "): " + handed.error().message);
            }
            if (*handed == Handover::taken) return Outcome(HandedOver{});
            if (*handed == Handover::refused) {
                // The running instance is exiting: wait for its lock and start anew.
                if (!refused_once) give_up_at = std::chrono::steady_clock::now() + exiting_primary_wait;
                refused_once = true;
            } else {
                // Most likely it is letting go of the lock right now; the next round takes it.
                dropped_once = true;
            }
        }
        if (std::chrono::steady_clock::now() >= give_up_at) {
            std::string what = refused_once ? ", and is still exiting after "
                               : dropped_once
                                   ? ", but it closes the connection on this launch without an answer, for "
                                   : ", but nothing answers on " + socket_path.string() + " after ";
            return fail(std::string("another instance holds ") + lock_path.string() + what +
                        std::to_string((refused_once ? exiting_primary_wait : connect_time_limit).count()) +
                        " s");
        }
        std::this_thread::sleep_for(connect_retry_pause);
    }
}

}  // namespace quelt
