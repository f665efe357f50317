#pragma once
// One running instance per user: the first launch holds a lock file and listens on a Unix socket in the
// runtime directory; a later launch hands its arguments and working directory over that socket and ends.
//
// Wire format (one connection per launch): a 4-byte big-endian length, then that many bytes holding the
// argument count, each argument and the working directory, each as a 4-byte big-endian length and the raw
// bytes. The primary answers with the single byte 'A' once it has read the request, or 'R' when it is
// exiting and will not act on it. Arguments are arbitrary bytes, so nothing here assumes UTF-8.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quelt/error.hpp"

namespace quelt {

struct LaunchRequest {
    std::vector<std::string> args;  // the program path first, as the launch's own argv
    std::string cwd;
};

// Owns the lock and the listening socket of the primary instance. Its listener thread ("quelt-instance")
// reads one request per connection, with a size limit and a time limit, so a bad peer cannot stall it, and
// accepts only peers of the same user. Destroying the guard stops the listener, removes the socket and then
// releases the lock. Destroy it on any thread except the listener thread (not from inside on_second).
class SingleInstanceGuard {
public:
    struct Listener;
    explicit SingleInstanceGuard(std::unique_ptr<Listener> listener);
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    const std::filesystem::path& socket_path() const;

    // From now on launches are refused rather than taken: each waits for this instance to release the
    // lock and becomes the primary itself. For an instance that has begun to exit. Any thread.
    void refuse_launches();

private:
    std::unique_ptr<Listener> listener_;
};

// The second launch's side of a successful handover: the caller exits with status 0.
struct HandedOver {};

// Becomes the primary instance (the guard), or hands `self` to the running one (HandedOver). A second
// launch retries connecting for up to 2 s (the primary may still be starting) and waits up to 5 s for the
// answer; if the lock holder goes away meanwhile, this launch becomes the primary instead, and when the
// holder refuses because it is exiting, this launch waits up to 15 s more for the lock. A stale socket
// left by a crashed primary is replaced. On failure the error text says what went wrong, for the caller to
// print before it exits non-zero. `on_second` runs on the guard's listener thread, once per accepted
// request, after the request has been acknowledged; while it runs, later requests wait. It may run as soon
// as the socket listens, even before this call has returned to its caller. Destroying the guard waits for a
// running `on_second`, so `on_second` must not wait for the thread that destroys the guard.
// Blocks the calling thread for at most about 7 s, or about 20 s behind an exiting primary; any thread.
[[nodiscard]] Result<std::variant<std::unique_ptr<SingleInstanceGuard>, HandedOver>> acquire_single_instance(
    const std::filesystem::path& runtime_dir, std::string_view identifier, const LaunchRequest& self,
    std::function<void(LaunchRequest)> on_second);

// The request's bytes after the length prefix, and back. decode fails on anything malformed.
std::string encode_launch_request(const LaunchRequest& request);
[[nodiscard]] Result<LaunchRequest> decode_launch_request(std::string_view bytes);

inline constexpr char kLaunchAccepted = 'A';
inline constexpr char kLaunchRefused = 'R';

// The largest request body a primary accepts.
inline constexpr std::size_t max_launch_request_bytes = 4 * 1024 * 1024;

}  // namespace quelt
