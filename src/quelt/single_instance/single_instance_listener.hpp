#pragma once
// The primary instance's listener: its thread, descriptors and shutdown. Internal to the single-instance
// files.
#include <atomic>
#include <filesystem>
#include <functional>

#include "quelt/named_thread.hpp"
#include "single_instance/single_instance.hpp"

namespace quelt {

struct SingleInstanceGuard::Listener {
    std::filesystem::path socket_path;
    int lock_fd = -1;
    int listen_fd = -1;
    int wake_fd = -1;  // an eventfd; written once to stop the thread
    std::function<void(LaunchRequest)> on_second;
    NamedThread thread;
    // Set once this instance is exiting: launches are answered with a refusal, so that they wait for the
    // lock and start anew instead of being handed to an instance that will not act on them.
    std::atomic<bool> refusing{false};

    Listener() = default;
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    // Stops and joins the thread, removes the socket, then releases the lock (in that order, so that a
    // launch that finds the lock free never finds our socket).
    ~Listener();
};

// Takes ownership of both descriptors (closing them on failure) and starts the listener thread.
[[nodiscard]] Result<std::unique_ptr<SingleInstanceGuard::Listener>> start_listener(
    std::filesystem::path socket_path, int lock_fd, int listen_fd,
    std::function<void(LaunchRequest)> on_second);

}  // namespace quelt
