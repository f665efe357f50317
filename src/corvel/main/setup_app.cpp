#include "main/setup_app.hpp"

#include <cstdio>
#include <cstdlib>

#include "backend/sidecar_state.hpp"
#include "config/packager_settings.hpp"
#include "main/backend_start.hpp"
#include "quelt/paths.hpp"
#include "quelt/unicode.hpp"
#include "quelt/update_guard.hpp"
#include "update/startup_update_start.hpp"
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

[[nodiscard]] quelt::Result<void> setup_app(quelt::AppHandle app, const SetupInputs& inputs) {
    auto data_dir = quelt::app_data_dir(app.identifier());
    if (!data_dir) return std::unexpected(data_dir.error());

    const bool pending = has_assistant_flag(inputs.args);
    app.manage(std::make_shared<VoiceState>(*data_dir, app.is_wayland(), pending));

    auto resource_dir = quelt::executable_dir();
    if (!resource_dir) return std::unexpected(resource_dir.error());
    const auto frontend_dir = *resource_dir / "resources" / "dist";
    const auto runtime_deps_dir = *resource_dir / "resources" / "runtime-deps";

    app.manage(std::make_shared<BackendLaunch>(
        BackendLaunch{{tts_bin_path(), *data_dir, inputs.version, frontend_dir, runtime_deps_dir}}));
    app.manage(std::make_shared<SidecarState>(nullptr));
    // The update check waits for "main"'s first page (startup_update_start.hpp); it never runs again,
    // whatever happens to the backend. A packaged installation is updated by its package manager and never
    // replaced from here.
    if (startup_update_check_enabled())
        arm_startup_update(app, *data_dir);
    else if (auto guard = app.try_state<quelt::updater::UpdateGuard>())
        // Nor from a page: such a build may even carry the development key, whose secret half is public.
        guard->close(std::string(kPackagedUpdatesText));
    // The backend needs the login shell's PATH; until the shell has answered, "main" shows its loading page.
    app.after_child_search_path([app] { return start_backend(app, BackendStartKind::first); });
    return {};
}

}  // namespace corvel
