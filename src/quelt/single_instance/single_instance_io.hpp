#pragma once
// Socket reads and writes that give up at a deadline, and the peer's user id. Internal to the
// single-instance files. The descriptors are non-blocking; any thread.
#include <chrono>
#include <cstddef>
#include <string_view>

#include "quelt/error.hpp"

namespace quelt::detail {

using Deadline = std::chrono::steady_clock::time_point;

[[nodiscard]] Result<void> send_all_until(int fd, std::string_view bytes, Deadline deadline);
[[nodiscard]] Result<void> recv_exact_until(int fd, char* out, std::size_t size, Deadline deadline);
// Waits for `events` (poll flags) on fd until the deadline.
[[nodiscard]] Result<void> wait_for(int fd, short events, Deadline deadline);
// Fails unless the peer of a connected Unix socket runs as this process's effective user.
[[nodiscard]] Result<void> check_peer_is_same_user(int fd);

}  // namespace quelt::detail
