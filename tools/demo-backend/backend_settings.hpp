#pragma once
// What the demo backend takes from the environment the shell gives it.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace demo {

// The ten variables the shell sets for its backend, in the order it sets them.
inline constexpr std::string_view agent_variable_names[] = {
    "TORVA_AGENT_PORT",         "TORVA_AGENT_WATCH_STDIN",
    "TORVA_AGENT_STORE_URL",    "TORVA_AGENT_VOICE_URL",
    "TORVA_AGENT_TTS_BIN",      "TORVA_AGENT_TTS_MODEL_URL",
    "TORVA_AGENT_DATA_DIR",     "TORVA_AGENT_APP_VERSION",
    "TORVA_AGENT_FRONTEND_DIR", "TORVA_AGENT_RUNTIME_DEPS_DIR"};

struct BackendSettings {
    std::uint16_t port = 0;  // 0: the system picks a free port
    bool watch_stdin = false;
    // Every agent variable with its value, or nullopt when it is not set at all.
    std::vector<std::pair<std::string, std::optional<std::string>>> agent_env;
    // The first non-empty of LC_ALL, LC_MESSAGES, LANG; empty when none is set.
    std::string language;
};

// Unset, empty or "0" means "pick one"; otherwise 1..65535 in plain decimal. Any thread.
std::optional<std::uint16_t> parse_port_setting(std::string_view text);

// Reads the process environment. Call on the main thread before other threads start (getenv is not
// guaranteed safe against a concurrent setenv). Fails with a message when TORVA_AGENT_PORT is no port.
std::expected<BackendSettings, std::string> read_backend_settings();

}  // namespace demo
