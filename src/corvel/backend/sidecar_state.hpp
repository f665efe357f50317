#pragma once
// The slot that owns the backend child, and the one writer of the backend's standard input.
#include <memory>
#include <string_view>

#include "quelt/app_handle.hpp"
#include "quelt/child_process.hpp"
#include "quelt/marked_mutex.hpp"

namespace corvel {

struct SidecarState {
    // Filled once after the backend started; emptied once by the exit sequence.
    quelt::MarkedMutex<std::shared_ptr<quelt::ChildProcess>> child;

    explicit SidecarState(std::shared_ptr<quelt::ChildProcess> started) : child(std::move(started)) {}
};

inline constexpr std::string_view kBackendLineDroppedPrefix =
    "[corvel] the backend is not reading its standard input; dropped: ";

// Writes one line (already ending in its line break) to the backend under the slot's lock, so lines of
// different writers never interleave. The write never waits: when the backend has stopped reading and its
// input pipe is full, the line is dropped, and "[corvel] the backend is not reading its standard input;
// dropped: " and the line go to standard error. Nothing happens without a slot, child or working pipe, or
// when the lock is marked failed. Any thread.
void send_backend_line(const quelt::AppHandle& app, std::string_view text);

}  // namespace corvel
