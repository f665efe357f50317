#pragma once
// Starting the backend: at start-up, and again each time the user asks for it after it stopped.
#include "main/setup_app.hpp"
#include "quelt/app_handle.hpp"
#include "quelt/error.hpp"

namespace corvel {

// What every start of the backend is given, kept for the restarts. Set once by the start-up hook.
struct BackendLaunch {
    BackendEnvInputs env;
};

enum class BackendStartKind { first, restart };

// Starts the child with its environment (the login shell's PATH first, settled by now), puts it in
// SidecarState, sends it the idle keep-awake line first, and starts the keep-awake thread and the output
// task. A failed first start is recorded in the start-up failure log and reported with "[corvel] sidecar
// failed to start: ", and stops the program; a failed restart is only returned. Main thread: the backend is
// tied to this thread's life.
[[nodiscard]] quelt::Result<void> start_backend(const quelt::AppHandle& app, BackendStartKind kind);

}  // namespace corvel
