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

// Writes one line (already ending in its line break) to the backend under the slot's lock, so lines of
// different writers never interleave. Nothing happens without a slot, child or working pipe, or when the
// lock is marked failed. Any thread; blocks while the backend's input pipe is full.
void send_backend_line(const quelt::AppHandle& app, std::string_view text);

}  // namespace corvel
