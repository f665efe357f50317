/*
 * Builds the program's built-in configuration record in code, from constants, the configured
 * version and the packager's update host, updater key and shell-open scope.
 * build_app_configuration fills the identity, the main window declaration, the application and
 * security settings, the front-end directory and the bundle lists. It then takes the component
 * settings from build_plugin_settings, which in turn uses release_manifest_endpoint. Nothing is
 * read at run time, and every call returns an equal record.
 */
#include "config/app_configuration.hpp"

#include "config/packager_settings.hpp"
#include "config/shell_open_scope.hpp"

namespace corvel {

// The packaging and the program announce the same version: both come from the configure step.
constexpr std::string_view kVersionText = CORVEL_CONFIG_VERSION;

// Every flag is set explicitly, even where it matches a member default, so the window's whole
// behaviour reads from this one function.
WindowDeclaration main_window_declaration() {
    WindowDeclaration window;
    window.label = quelt::kMainWindowLabel;
    window.url = quelt::AppPage{"index.html"};
    window.title = std::string(kProductName);
    window.width = 1280;
    window.height = 800;
    window.min_width = 900;
    window.min_height = 600;
    window.center = false;
    window.create_at_start = true;
    // Drops reach the page as ordinary web drag-and-drop.
    window.drag_drop_enabled = false;
    window.resizable = true;
    window.maximizable = true;
    window.minimizable = true;
    window.closable = true;
    window.fullscreen = false;
    window.maximized = false;
    window.focused = true;
    window.focusable = true;
    window.visible = true;
    window.decorations = true;
    window.title_bar_style = TitleBarStyle::visible;
    window.hidden_title = false;
    window.shadow = true;
    window.transparent = false;
    window.always_on_top = false;
    window.always_on_bottom = false;
    window.visible_on_all_workspaces = false;
    window.content_protected = false;
    window.skip_taskbar = false;
    window.accept_first_mouse = false;
    window.private_browsing = false;
    window.zoom_hotkeys = false;
    window.browser_extensions = false;
    window.scripts_disabled = false;
    window.link_previews = true;
    return window;
}

// The update host comes from the packager settings, and only the path is fixed here.
std::string release_manifest_endpoint() {
    return "https://" + std::string(update_host()) + "/releases/latest.json";
}

PluginSettings build_plugin_settings() {
    PluginSettings plugins;
    // The "shell" component receives its open scope as the pattern given by
    // built_in_shell_open_scope_pattern.
    plugins.emplace("shell", nlohmann::json{{"open", built_in_shell_open_scope_pattern()}});
    // The updater gets a one-element endpoint array and the packager's public key as a string.
    plugins.emplace("updater",
                    nlohmann::json{{"endpoints", nlohmann::json::array({release_manifest_endpoint()})},
                                   {"pubkey", std::string(updater_public_key())}});
    return plugins;
}

AppConfiguration build_app_configuration() {
    AppConfiguration config;
    // The identity takes the product name, configured version and identifier constants, and leaves
    // main_binary_name unset.
    config.identity = AppIdentity{std::string(kProductName), std::string(kVersionText),
                                  std::string(kIdentifier), std::nullopt};

    config.app.windows.push_back(main_window_declaration());
    // The default-constructed security settings mean no content security policy, no extra headers,
    // no inline capabilities, the asset protocol off and no isolation frame.
    config.app.security = SecuritySettings{};
    config.app.has_tray_icon = false;
    config.app.private_window_interface = true;
    config.app.framework_script_object = false;
    config.app.linux_application_id = false;

    config.build.dist_directory = "loading-dist";

    config.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                           "icons/icon.ico"};
    // These helper executables are listed by their directory paths, and the bundle places them
    // beside the program.
    config.bundle.external_binaries = {"binaries/corvel-backend", "binaries/corvel-tts"};
    config.bundle.minimum_macos_version = "10.13";

    config.plugins = build_plugin_settings();
    return config;
}

}  // namespace corvel
