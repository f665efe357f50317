/*
 * Reads the demo backend's settings from the environment. Every agent variable is recorded even
 * when unset, the port is parsed strictly, stdin watching is on only for "1", and the language is
 * taken from the locale variables.
 */
#include "backend_settings.hpp"

#include <charconv>
#include <cstdlib>

namespace demo {

namespace {

std::optional<std::string> env_value(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace

std::optional<std::uint16_t> parse_port_setting(std::string_view text) {
    // Empty text means "pick one", while "0" passes the checks below and also yields 0.
    if (text.empty()) return std::uint16_t{0};
    // The digit-only check rejects signs, spaces and hex, so "+80" or " 80" fails.
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "65536" parses but is above 65535, and "99999999999" overflows `unsigned` in from_chars;
    // both give nullopt.
    if (error != std::errc{} || end != text.data() + text.size() || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

std::expected<BackendSettings, std::string> read_backend_settings() {
    BackendSettings settings;
    for (std::string_view name : agent_variable_names) {
        // Unset variables stay in the list as nullopt, so agent_env always has all ten names in
        // their order.
        settings.agent_env.emplace_back(std::string(name), env_value(name));
    }
    std::string port_text = env_value("TORVA_AGENT_PORT").value_or("");
    auto port = parse_port_setting(port_text);
    if (!port) return std::unexpected("TORVA_AGENT_PORT is not a port number: \"" + port_text + "\"");
    settings.port = *port;
    // Only exactly "1" turns watching on; "true" or "yes" leave it off.
    settings.watch_stdin = env_value("TORVA_AGENT_WATCH_STDIN").value_or("") == "1";
    // The first non-empty value wins, so an empty LC_ALL falls through to LC_MESSAGES and then to
    // LANG.
    for (std::string_view name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        std::string value = env_value(name).value_or("");
        if (!value.empty()) {
            settings.language = value;
            break;
        }
    }
    return settings;
}

}  // namespace demo
