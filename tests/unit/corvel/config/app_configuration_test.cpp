/*
 * Checks the fixed configuration that build_app_configuration returns: identity texts, the single
 * main window and each of its flags, app and security settings, build and bundle paths, and the
 * plugin settings map. Each test builds a fresh configuration and compares fields with literals.
 * The bundle test also opens each icon path under the source directory. The plugin test decodes
 * the updater public key from base64 and checks its two-line layout.
 */
#include "config/app_configuration.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "config/shell_open_scope.hpp"

namespace {

// Minimal base64 decoder for the key check: each character adds six bits to buffer, and a byte is
// emitted whenever eight or more bits are pending. It stops at the first '=' and returns a fixed
// marker text for any character outside the alphabet, which then fails the checks. Example "TWE=":
// T=19 and W=22 give 12 bits, and (19<<6|22)>>4 = 77 'M' leaves 4 bits. E=4 makes 10 bits, and the
// byte >>2 masked to 0xFF is 97 'a'. Then '=' stops, giving "Ma".
std::string base64_decode(const std::string& text) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Unsigned, so shifting old bits off the top is well defined; only the low bits still pending
    // are ever read, through the 0xFF mask.
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=') break;
        const auto value = alphabet.find(c);
        if (value == std::string::npos) return "<not base64>";
        buffer = (buffer << 6) | static_cast<unsigned>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return out;
}

TEST(AppConfiguration, Identity) {
    const auto config = corvel::build_app_configuration();
    EXPECT_EQ(config.identity.product_name, "Corvel");
    EXPECT_EQ(config.identity.version, "0.1.23");
    EXPECT_EQ(config.identity.identifier, "com.corvel");
    EXPECT_EQ(config.identity.identifier.size(), 10u);
    EXPECT_FALSE(config.identity.main_binary_name.has_value());
}

TEST(AppConfiguration, DeclaresOnlyTheMainWindow) {
    const auto config = corvel::build_app_configuration();
    ASSERT_EQ(config.app.windows.size(), 1u);
    const corvel::WindowDeclaration& w = config.app.windows.front();
    EXPECT_EQ(w.label, "main");
    // The window URL is a variant; get_if gives null unless it holds an app page, so the ASSERT
    // guards the dereference below.
    const auto* page = std::get_if<quelt::AppPage>(&w.url);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->path, "index.html");
    EXPECT_EQ(w.title, "Corvel");
    EXPECT_EQ(w.width, 1280);
    EXPECT_EQ(w.height, 800);
    EXPECT_EQ(w.min_width, 900);
    EXPECT_EQ(w.min_height, 600);
    // Optional fields are joined with ||, so one EXPECT requires all of them to be empty.
    EXPECT_FALSE(w.max_width || w.max_height || w.x || w.y);
    EXPECT_FALSE(w.center);
    EXPECT_TRUE(w.create_at_start);
    EXPECT_FALSE(w.drag_drop_enabled);
    EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable);
    EXPECT_FALSE(w.fullscreen || w.maximized);
    EXPECT_TRUE(w.focused && w.focusable && w.visible && w.decorations && w.shadow);
    EXPECT_EQ(w.title_bar_style, corvel::TitleBarStyle::visible);
    EXPECT_FALSE(w.hidden_title || w.transparent || w.always_on_top || w.always_on_bottom);
    EXPECT_FALSE(w.visible_on_all_workspaces || w.content_protected || w.skip_taskbar ||
                 w.accept_first_mouse);
    EXPECT_FALSE(w.private_browsing || w.zoom_hotkeys || w.browser_extensions || w.scripts_disabled);
    EXPECT_TRUE(w.link_previews);
    EXPECT_FALSE(w.theme || w.background_color || w.traffic_light_position);
    EXPECT_FALSE(w.devtools || w.background_throttling || w.prevent_overflow);
    EXPECT_FALSE(w.user_agent || w.proxy_url || w.data_directory || w.data_store_identifier || w.parent ||
                 w.tabbing_identifier || w.window_class_name || w.additional_browser_args);
}

TEST(AppConfiguration, ApplicationAndSecuritySettings) {
    const auto config = corvel::build_app_configuration();
    EXPECT_FALSE(config.app.has_tray_icon);
    EXPECT_TRUE(config.app.private_window_interface);
    EXPECT_FALSE(config.app.framework_script_object);
    EXPECT_FALSE(config.app.linux_application_id);
    const auto& s = config.app.security;
    EXPECT_FALSE(s.content_security_policy || s.dev_content_security_policy);
    EXPECT_TRUE(s.response_headers.empty());
    EXPECT_TRUE(s.inline_capabilities.empty());
    EXPECT_FALSE(s.asset_protocol.enabled);
    EXPECT_TRUE(s.asset_protocol.scope.empty());
    EXPECT_FALSE(s.isolation_frame);
    EXPECT_FALSE(s.freeze_prototype);
}

TEST(AppConfiguration, BuildAndBundle) {
    const auto config = corvel::build_app_configuration();
    EXPECT_EQ(config.build.dist_directory, "loading-dist");
    EXPECT_FALSE(config.build.dev_server_url || config.build.before_dev_command ||
                 config.build.before_build_command);
    EXPECT_EQ(config.bundle.icons,
              (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                        "icons/icon.icns", "icons/icon.ico"}));
    EXPECT_EQ(config.bundle.external_binaries,
              (std::vector<std::string>{"binaries/corvel-backend", "binaries/corvel-tts"}));
    EXPECT_EQ(config.bundle.minimum_macos_version, "10.13");
    // The bundle icons are files of the repository.
    for (const auto& icon : config.bundle.icons) {
        // CORVEL_TEST_SOURCE_DIR comes from the build, and the icon paths are relative to it;
        // good() is false when the file cannot be opened.
        EXPECT_TRUE(std::ifstream(std::string(CORVEL_TEST_SOURCE_DIR) + "/" + icon).good()) << icon;
    }
}

TEST(AppConfiguration, PluginSettingsHoldTheOpenerAndTheUpdater) {
    const auto config = corvel::build_app_configuration();
    ASSERT_EQ(config.plugins.size(), 2u);
    // The shell entry must hold exactly the built-in open scope pattern, nested under "open".
    EXPECT_EQ(config.plugins.at("shell"),
              (nlohmann::json{{"open", corvel::built_in_shell_open_scope_pattern()}}));

    const nlohmann::json& updater = config.plugins.at("updater");
    ASSERT_TRUE(updater.is_object());
    // Exactly two keys, so any extra updater setting fails the test.
    EXPECT_EQ(updater.size(), 2u);
    EXPECT_EQ(
        updater.at("endpoints"),
        nlohmann::json::array({std::string("https://") + CORVEL_TEST_UPDATE_HOST + "/releases/latest.json"}));
    const std::string pubkey = updater.at("pubkey").get<std::string>();
    // 152 base64 characters with no padding decode to 152 / 4 × 3 = 114 bytes.
    EXPECT_EQ(pubkey.size(), 152u);

    // A minisign public-key file: a comment line and the key line ("Ed" algorithm, 42 bytes in base64).
    const std::string file = base64_decode(pubkey);
    std::istringstream lines(file);
    std::string comment, key, extra;
    ASSERT_TRUE(std::getline(lines, comment));
    ASSERT_TRUE(std::getline(lines, key));
    // Passes when the text ends after the key line, or when it is followed only by an empty line.
    EXPECT_FALSE(std::getline(lines, extra) && !extra.empty());
    EXPECT_TRUE(comment.starts_with("untrusted comment: ")) << comment;
    // 56 base64 characters encode 56 / 4 × 3 = 42 bytes.
    EXPECT_EQ(key.size(), 56u);
    EXPECT_TRUE(key.starts_with("RW")) << key;
}

}  // namespace
