#include "main/backend_start.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "app_data/startup_failure_log.hpp"
#include "backend/backend_output.hpp"
#include "backend/sidecar_state.hpp"
#include "keep_awake/start_keep_awake.hpp"
#include "keep_awake/wake_lock_status.hpp"
#include "main/backend_stopped.hpp"
#include "quelt/child_process.hpp"
#include "quelt/child_search_path.hpp"
#include "quelt/power_assertion.hpp"

namespace corvel {

namespace {

// The supervisor beside the program, when it is there to be run.
std::optional<std::filesystem::path> backend_supervisor() {
    auto path = quelt::path_beside_program(quelt::kSupervisorProgram);
    if (path && ::access(path->c_str(), X_OK) == 0) return *path;
    std::fprintf(stderr,
                 "[corvel] %s is missing: what the backend starts outside its group may outlive Corvel\n",
                 std::string(quelt::kSupervisorProgram).c_str());
    return std::nullopt;
}

[[nodiscard]] quelt::Result<quelt::SpawnedChild> spawn_backend(const quelt::AppHandle& app,
                                                               const BackendEnvInputs& env_inputs,
                                                               const StderrEcho& echo) {
    auto program = quelt::path_beside_program("corvel-backend");
    if (!program) return std::unexpected(program.error());
    auto env = backend_environment(env_inputs, utf8_env);
    if (auto search_path = app.try_state<quelt::ChildSearchPath>()) {
        auto path = search_path->environment();
        env.insert(env.begin(), path.begin(), path.end());
    }
    // The backend and whatever it starts must not outlive the shell, however the shell ends: its own
    // process group for the exit sequence, and the supervisor beside us, which catches descendants that
    // leave that group and kills them all when the backend ends or the shell does. Without it (a bundle
    // laid out by hand), SIGKILL when this (main) thread's process dies reaches the group alone.
    return quelt::spawn_child({.program = *program,
                               .args = {},
                               .env = std::move(env),
                               .cwd = std::nullopt,
                               .own_process_group = true,
                               .stderr_gate = echo.gate(),
                               .stderr_gate_wake_fd = echo.gate_wake_fd(),
                               .parent_death_signal = SIGKILL,
                               .supervisor = backend_supervisor()});
}

}  // namespace

quelt::Result<void> start_backend(const quelt::AppHandle& app, BackendStartKind kind) {
    auto launch = app.try_state<BackendLaunch>();
    auto sidecar = app.try_state<SidecarState>();
    if (!launch || !sidecar) return quelt::fail("the backend's start-up state is missing");
    const BackendEnvInputs& env_inputs = launch->env;

    auto echo = start_stderr_echo();
    if (!echo) return std::unexpected(echo.error());
    auto started = spawn_backend(app, env_inputs, *echo);
    if (!started) {
        if (kind == BackendStartKind::first) {
            record_startup_failure(env_inputs.data_dir, kReasonBackendSpawnFailed, env_inputs.version);
            std::fprintf(stderr, "[corvel] sidecar failed to start: %s\n", started.error().message.c_str());
        }
        return std::unexpected(started.error());
    }

    {
        auto slot = sidecar->child.lock();
        if (!slot.failed()) *slot = started->child;
    }
    // Lines from this start's keep-awake thread go to this start's backend only.
    std::weak_ptr<quelt::ChildProcess> backend = started->child;
    auto wake_lock = start_keep_awake(quelt::make_idle_sleep_assertion(std::string(kKeepAwakeAssertionOwner),
                                                                       std::string(kKeepAwakeAssertionName)),
                                      [app, backend](const std::string& line) {
                                          // A handle that has gone cannot be the one in the slot; a live
                                          // one's address is its own.
                                          if (auto child = backend.lock())
                                              send_backend_line(app, line, child.get());
                                      });
    if (!wake_lock) return std::unexpected(wake_lock.error());
    send_backend_line(app, keep_awake_status_line(WakeLockStatus::idle), started->child.get());
    // The runtime takes copyable tasks; the controller and the receiver travel in one shared box.
    struct OutputTask {
        WakeLockController wake_lock;
        quelt::Receiver<quelt::ChildEvent> events;
        StderrEcho echo;
    };
    auto task = std::make_shared<OutputTask>(
        OutputTask{std::move(*wake_lock), std::move(started->events), std::move(*echo)});
    app.spawn([task, app, restarted = kind == BackendStartKind::restart] {
        watch_backend_output(
            std::move(task->wake_lock), app, std::move(task->events), std::move(task->echo),
            [app](const BackendEnd& end, const std::deque<std::string>& tail) {
                on_backend_ended(app, end, tail);
            },
            restarted);
    });
    return {};
}

}  // namespace corvel
