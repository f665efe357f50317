#pragma once
// The slot that owns the backend child, and the one writer of the backend's standard input.
#include <atomic>
#include <memory>
#include <string_view>

#include "quelt/app_handle.hpp"
#include "quelt/child_process.hpp"
#include "quelt/marked_mutex.hpp"

namespace corvel {

struct SidecarState {
    // Filled each time the backend starts (a restart replaces the one that ended); emptied once by the exit
    // sequence.
    quelt::MarkedMutex<std::shared_ptr<quelt::ChildProcess>> child;
    // Set once the exit sequence has begun, before the backend is asked to stop: from then on its end is
    // expected, and nothing is said or started about it.
    std::atomic<bool> exiting{false};

    explicit SidecarState(std::shared_ptr<quelt::ChildProcess> started) : child(std::move(started)) {}
};

inline constexpr std::string_view kBackendLineDroppedPrefix =
    "[backend] the backend is not reading its standard input; dropped: ";

// Writes one line (already ending in its line break) to the backend under the slot's lock, so lines of
// different writers never interleave. The write never waits: when the backend has stopped reading and its
// input pipe is full, the line is dropped, and "[backend] the backend is not reading its standard input;
// dropped: " and the line go to standard error. Nothing happens without a slot, child or working pipe, or
// when the lock is marked failed. With `only_to`, only while that child is the one in the slot (a line meant
// for a backend that has been replaced is dropped). Any thread.
void send_backend_line(const quelt::AppHandle& app, std::string_view text,
                       const quelt::ChildProcess* only_to = nullptr);

}  // namespace corvel
