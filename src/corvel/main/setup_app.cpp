#include "main/setup_app.hpp"

#include <signal.h>

#include <cstdio>
#include <cstdlib>

#include "app_data/interface_language.hpp"
#include "app_data/startup_failure_log.hpp"
#include "backend/backend_output.hpp"
#include "backend/sidecar_state.hpp"
#include "config/packager_settings.hpp"
#include "keep_awake/start_keep_awake.hpp"
#include "keep_awake/wake_lock_status.hpp"
#include "quelt/child_process.hpp"
#include "quelt/child_search_path.hpp"
#include "quelt/paths.hpp"
#include "quelt/power_assertion.hpp"
#include "quelt/unicode.hpp"
#include "update/run_startup_update.hpp"
#include "voice/voice_state.hpp"
#include "voice/voice_tray.hpp"

namespace corvel {

namespace {

std::string path_text(const std::filesystem::path& path) { return quelt::utf8_lossy(path.native()); }

// The speech executable beside the program; empty when the program's own place is unknown.
std::string tts_bin_path() {
    auto dir = quelt::executable_dir();
    if (!dir || dir->empty()) return {};
    return path_text(*dir / "corvel-tts");
}

}  // namespace

std::optional<std::string> utf8_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !quelt::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

std::vector<std::pair<std::string, std::string>> backend_environment(
    const BackendEnvInputs& inputs, const std::function<std::optional<std::string>(const char*)>& lookup) {
    auto url = [&](const char* name, std::string_view fallback) {
        return lookup(name).value_or(std::string(fallback));
    };
    return {
        {"TORVA_AGENT_PORT", "0"},
        {"TORVA_AGENT_WATCH_STDIN", "1"},
        {"TORVA_AGENT_STORE_URL", url("TORVA_AGENT_STORE_URL", backend_default_store_url())},
        {"TORVA_AGENT_VOICE_URL", url("TORVA_AGENT_VOICE_URL", backend_default_voice_url())},
        {"TORVA_AGENT_TTS_BIN", inputs.tts_bin},
        {"TORVA_AGENT_TTS_MODEL_URL", url("TORVA_AGENT_TTS_MODEL_URL", backend_default_tts_model_url())},
        {"TORVA_AGENT_DATA_DIR", path_text(inputs.data_dir)},
        {"TORVA_AGENT_APP_VERSION", inputs.version},
        {"TORVA_AGENT_FRONTEND_DIR", path_text(inputs.frontend_dir)},
        {"TORVA_AGENT_RUNTIME_DEPS_DIR", path_text(inputs.runtime_deps_dir)},
    };
}

namespace {

// The backend child with its environment, and the long-running work that follows from it. Main thread: the
// backend is tied to this thread's life.
[[nodiscard]] quelt::Result<void> start_backend(const quelt::AppHandle& app,
                                                const BackendEnvInputs& env_inputs) {
    auto echo = start_stderr_echo();
    if (!echo) return std::unexpected(echo.error());
    auto started = [&]() -> quelt::Result<quelt::SpawnedChild> {
        auto program = quelt::path_beside_program("corvel-backend");
        if (!program) return std::unexpected(program.error());
        auto env = backend_environment(env_inputs, utf8_env);
        // The login shell's PATH, settled by now.
        if (auto search_path = app.try_state<quelt::ChildSearchPath>()) {
            auto path = search_path->environment();
            env.insert(env.begin(), path.begin(), path.end());
        }
        // The backend and whatever it starts must not outlive the shell, however the shell ends: its own
        // process group for the exit sequence, and SIGKILL when this (main) thread's process dies.
        return quelt::spawn_child({.program = *program,
                                   .args = {},
                                   .env = std::move(env),
                                   .cwd = std::nullopt,
                                   .own_process_group = true,
                                   .stderr_gate = echo->gate(),
                                   .stderr_gate_wake_fd = echo->gate_wake_fd(),
                                   .parent_death_signal = SIGKILL});
    }();
    if (!started) {
        record_startup_failure(env_inputs.data_dir, kReasonBackendSpawnFailed, env_inputs.version);
        std::fprintf(stderr, "[corvel] sidecar failed to start: %s\n", started.error().message.c_str());
        return std::unexpected(started.error());
    }

    app.manage(std::make_shared<SidecarState>(started->child));
    auto wake_lock = start_keep_awake(quelt::make_idle_sleep_assertion(std::string(kKeepAwakeAssertionOwner),
                                                                       std::string(kKeepAwakeAssertionName)),
                                      [app](const std::string& line) { send_backend_line(app, line); });
    if (!wake_lock) return std::unexpected(wake_lock.error());
    send_backend_line(app, keep_awake_status_line(WakeLockStatus::idle));
    app.spawn([app, data_dir = env_inputs.data_dir] {
        auto record = [](const std::filesystem::path& dir, std::string_view version) {
            record_startup_failure(dir, kReasonUpdaterFailed, version);
        };
        run_startup_update(app, data_dir, UpdateTaskServices{prefers_spanish, record});
    });
    // The runtime takes copyable tasks; the controller and the receiver travel in one shared box.
    struct OutputTask {
        WakeLockController wake_lock;
        quelt::Receiver<quelt::ChildEvent> events;
        StderrEcho echo;
    };
    auto task = std::make_shared<OutputTask>(
        OutputTask{std::move(*wake_lock), std::move(started->events), std::move(*echo)});
    app.spawn([task, app] {
        watch_backend_output(std::move(task->wake_lock), app, std::move(task->events), std::move(task->echo));
    });
    return {};
}

}  // namespace

[[nodiscard]] quelt::Result<void> setup_app(quelt::AppHandle app, const SetupInputs& inputs) {
    auto data_dir = quelt::app_data_dir(app.identifier());
    if (!data_dir) return std::unexpected(data_dir.error());

    const bool pending = has_assistant_flag(inputs.args);
    app.manage(std::make_shared<VoiceState>(*data_dir, app.is_wayland(), pending));
    app.manage(std::make_shared<InterfaceLanguageProbe>(InterfaceLanguageProbe{prefers_spanish}));

    auto resource_dir = quelt::executable_dir();
    if (!resource_dir) return std::unexpected(resource_dir.error());
    const auto frontend_dir = *resource_dir / "resources" / "dist";
    const auto runtime_deps_dir = *resource_dir / "resources" / "runtime-deps";

    BackendEnvInputs env_inputs{tts_bin_path(), *data_dir, inputs.version, frontend_dir, runtime_deps_dir};
    // The backend needs the login shell's PATH; until the shell has answered, "main" shows its loading page.
    app.after_child_search_path([app, env_inputs] { return start_backend(app, env_inputs); });
    return {};
}

}  // namespace corvel
