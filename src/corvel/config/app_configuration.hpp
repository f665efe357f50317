#pragma once
// The shell's built-in configuration: identity, the one declared window, web-view security, the front-end
// directory, packaging information and the settings of the URL opener and the updater. Constant data;
// build_app_configuration may be called from any thread (program entry calls it on the context thread).
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quelt/window_config.hpp"

namespace corvel {

inline constexpr std::string_view kProductName = "Corvel";
// The version the build was configured with (CMake's CORVEL_VERSION, the project version unless a release
// build names another), e.g. "0.1.23".
extern const std::string_view kVersionText;
inline constexpr std::string_view kIdentifier = "com.corvel";

struct AppIdentity {
    std::string product_name;  // "Corvel"
    std::string version;       // "0.1.23"
    std::string identifier;    // "com.corvel"; names the data directory and instance socket
    std::optional<std::string> main_binary_name;  // not set
};

enum class TitleBarStyle { visible, transparent, overlay };
enum class WindowTheme { light, dark };

struct Rgba8 {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;
};

struct LogicalPoint {
    double x = 0;
    double y = 0;
};

// What the framework makes the window from (label, page, sizes, the window's flags; its own file drop
// handling is `drag_drop_enabled`), and the settings only other platforms' toolkits read. Sizes and
// positions are logical points.
struct WindowDeclaration : quelt::WindowConfig {
    TitleBarStyle title_bar_style = TitleBarStyle::visible;
    bool hidden_title = false;
    bool private_browsing = false;
    bool browser_extensions = false;
    bool scripts_disabled = false;
    bool link_previews = true;
    std::optional<WindowTheme> theme;                    // unset: the system's
    std::optional<Rgba8> background_color;               // unset: the toolkit's
    std::optional<LogicalPoint> traffic_light_position;  // unset: the system's
    std::optional<bool> background_throttling;
    std::optional<bool> prevent_overflow;
    std::optional<std::string> user_agent;
    std::optional<std::string> proxy_url;
    std::optional<std::string> data_directory;
    std::optional<std::string> data_store_identifier;
    std::optional<std::string> parent;
    std::optional<std::string> tabbing_identifier;
    std::optional<std::string> window_class_name;
    std::optional<std::string> additional_browser_args;
};

struct AssetProtocolSettings {
    bool enabled = false;
    std::vector<std::string> scope;
};

struct SecuritySettings {
    std::optional<std::string> content_security_policy;      // none: nothing is injected into served pages
    std::optional<std::string> dev_content_security_policy;  // none
    std::map<std::string, std::string> response_headers;     // none
    std::vector<nlohmann::json> inline_capabilities;         // none: every rule comes from the access table
    AssetProtocolSettings asset_protocol;                    // off, empty scope
    bool isolation_frame = false;                            // pages talk to the commands directly
    bool freeze_prototype = false;
};

struct ApplicationSettings {
    std::vector<WindowDeclaration> windows;
    SecuritySettings security;
    bool has_tray_icon = false;            // the voice tray is made at run time, not declared
    bool private_window_interface = true;  // lets web views draw without a background (transparent overlays)
    bool framework_script_object = false;  // the framework adds no script object of its own to pages
    bool linux_application_id = false;
};

struct FrontEndSettings {
    std::string dist_directory;  // "loading-dist", compressed into the program at build time
    std::optional<std::string> dev_server_url;
    std::optional<std::string> before_dev_command;
    std::optional<std::string> before_build_command;
};

struct BundleSettings {
    std::vector<std::string> icons;
    std::vector<std::string> external_binaries;  // placed beside the program without the directory
    std::string minimum_macos_version;
};

// Component name -> the JSON value the component gets when it is initialised.
using PluginSettings = std::map<std::string, nlohmann::json>;

struct AppConfiguration {
    AppIdentity identity;
    ApplicationSettings app;
    FrontEndSettings build;
    BundleSettings bundle;
    PluginSettings plugins;
};

// The record written out from constants and the build's hosts and updater key. Cannot fail.
AppConfiguration build_app_configuration();

// The "main" window's declaration as the configuration holds it.
WindowDeclaration main_window_declaration();

// "shell" -> {"open": scope pattern}, "updater" -> {"endpoints": [manifest URL], "pubkey": key}.
PluginSettings build_plugin_settings();

// "https://" + update host + "/releases/latest.json".
std::string release_manifest_endpoint();

}  // namespace corvel
