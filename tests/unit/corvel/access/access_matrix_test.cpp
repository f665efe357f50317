// Every command name the application or its components know, for every window label and every kind of page
// address, checked against a list of grants written out here by hand (not taken from the table's own data).
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "access/access_check.hpp"

namespace corvel {
namespace {

using Names = std::vector<std::string>;

// Builds full command names, e.g. "plugin:window|" with "hide" gives "plugin:window|hide".
Names prefixed(const std::string& prefix, const Names& names) {
    Names out;
    for (const auto& n : names) out.push_back(prefix + n);
    return out;
}

// Keeps duplicates; the sets built in the test remove them.
void append(Names& to, const Names& from) { to.insert(to.end(), from.begin(), from.end()); }

// The 28 window queries, granted to main and to both overlay windows.
const Names window_queries =
    prefixed("plugin:window|",
             {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
              "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
              "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
              "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
              "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
              "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
              "scale_factor",       "scene_identifier",   "theme",           "title"});
// These five window operations go only to the overlay windows. ListedCases shows show and
// start_dragging refused from main and start_dragging allowed from assistant.
const Names window_operations =
    prefixed("plugin:window|", {"hide", "set_position", "set_size", "show", "start_dragging"});
// Event commands shared by main and both overlays.
const Names events = prefixed("plugin:event|", {"emit", "emit_to", "listen", "unlisten"});
// Five voice commands that all three windows are granted.
const Names shared_voice{"voice_hide_assistant", "voice_open_main", "voice_platform", "voice_quit",
                         "voice_show_assistant"};

// The main window's list adds up as app 8 + dialog 3 + event 4 + image 5 + menu 22 + notification
// 16 + path 8 + 2 single names + tray 12 + updater 4 + webview 4 + queries 28 + shared voice 5 + 3
// = 124. The test asserts that total.
Names main_grants() {
    Names g;
    append(g,
           prefixed("plugin:app|", {"bundle_type", "identifier", "name", "quelt_version", "register_listener",
                                    "remove_listener", "supports_multiple_windows", "version"}));
    append(g, prefixed("plugin:dialog|", {"message", "open", "save"}));
    append(g, events);
    append(g, prefixed("plugin:image|", {"from_bytes", "from_path", "new", "rgba", "size"}));
    append(g, prefixed("plugin:menu|", {"new",
                                        "popup",
                                        "append",
                                        "create_default",
                                        "get",
                                        "insert",
                                        "is_checked",
                                        "is_enabled",
                                        "items",
                                        "prepend",
                                        "remove",
                                        "remove_at",
                                        "set_accelerator",
                                        "set_as_app_menu",
                                        "set_as_help_menu_for_nsapp",
                                        "set_as_window_menu",
                                        "set_as_windows_menu_for_nsapp",
                                        "set_checked",
                                        "set_enabled",
                                        "set_icon",
                                        "set_text",
                                        "text"}));
    append(g, prefixed("plugin:notification|",
                       {"batch", "cancel", "check_permissions", "create_channel", "delete_channel",
                        "get_active", "get_pending", "is_permission_granted", "list_channels", "notify",
                        "permission_state", "register_action_types", "register_listener", "remove_active",
                        "request_permission", "show"}));
    append(g, prefixed("plugin:path|", {"basename", "dirname", "extname", "is_absolute", "join", "normalize",
                                        "resolve", "resolve_directory"}));
    append(g, {"plugin:resources|close", "plugin:shell|open"});
    append(g,
           prefixed("plugin:tray|", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                                     "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
                                     "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}));
    append(g, prefixed("plugin:updater|", {"check", "download", "download_and_install", "install"}));
    append(g, prefixed("plugin:webview|",
                       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}));
    append(g, window_queries);
    append(g, shared_voice);
    append(g, {"voice_set_keep_alive", "voice_set_shortcut", "voice_set_tray"});
    return g;
}

// Assistant and mascot differ only in the one voice command passed in. Their lists come to events
// 4 + menu 2 + queries 28 + operations 5 + shared voice 5 + 2 = 46 names each.
Names overlay_grants(const std::string& own_voice_command) {
    Names g = events;
    append(g, {"plugin:menu|new", "plugin:menu|popup"});
    append(g, window_queries);
    append(g, window_operations);
    append(g, shared_voice);
    append(g, {"voice_main_shown", own_voice_command});
    return g;
}

// Names the manifests define but the table does not grant, and names nobody defines.
Names never_granted() {
    // Each name here is expected to be refused for every label and origin, because no label's
    // grant set holds it.
    Names n = prefixed("plugin:app|",
                       {"app_hide", "app_show", "default_window_icon", "fetch_data_store_identifiers",
                        "remove_data_store", "set_app_theme", "set_dock_visibility"});
    append(n, prefixed("plugin:shell|", {"execute", "kill", "spawn", "stdin_write"}));
    append(n, prefixed("plugin:global-shortcut|",
                       {"is_registered", "register", "register_all", "unregister", "unregister_all"}));
    append(n, prefixed("plugin:webview|",
                       {"clear_all_browsing_data", "create_webview", "create_webview_window", "print",
                        "reparent", "set_webview_auto_resize", "set_webview_background_color",
                        "set_webview_focus", "set_webview_position", "set_webview_size", "set_webview_zoom",
                        "webview_close", "webview_hide", "webview_show"}));
    append(n, prefixed("plugin:window|", {"center",
                                          "close",
                                          "create",
                                          "destroy",
                                          "maximize",
                                          "minimize",
                                          "request_user_attention",
                                          "set_always_on_bottom",
                                          "set_always_on_top",
                                          "set_background_color",
                                          "set_badge_count",
                                          "set_badge_label",
                                          "set_closable",
                                          "set_content_protected",
                                          "set_cursor_grab",
                                          "set_cursor_icon",
                                          "set_cursor_position",
                                          "set_cursor_visible",
                                          "set_decorations",
                                          "set_effects",
                                          "set_enabled",
                                          "set_focus",
                                          "set_focusable",
                                          "set_fullscreen",
                                          "set_icon",
                                          "set_ignore_cursor_events",
                                          "set_max_size",
                                          "set_maximizable",
                                          "set_min_size",
                                          "set_minimizable",
                                          "set_overlay_icon",
                                          "set_progress_bar",
                                          "set_resizable",
                                          "set_shadow",
                                          "set_simple_fullscreen",
                                          "set_size_constraints",
                                          "set_skip_taskbar",
                                          "set_theme",
                                          "set_title",
                                          "set_title_bar_style",
                                          "set_visible_on_all_workspaces",
                                          "start_resize_dragging",
                                          "toggle_maximize",
                                          "unmaximize",
                                          "unminimize"}));
    // These malformed entries must all be refused: case variants, a trailing space or newline, the
    // empty string, a bare "plugin:", a plugin with no command, and an extra bar segment. The
    // extra-segment name is refused even though split_command_name would read it as app and
    // version.
    append(n, {"voice_do_anything", "plugin:nope|version", "plugin:app|Version", "Voice_quit", "voice_quit ",
               "", "plugin:", "plugin:app", "plugin:app|version|extra", "plugin:window|hide\n"});
    return n;
}

// Pairs a page address with whether grants may apply to a page there.
struct Origin {
    std::string address;
    bool granted;  // whether grants apply to a page at this address
};

const std::vector<Origin> origins{
    {"quelt://localhost/index.html", true},
    {"quelt://localhost/", true},
    {"http://127.0.0.1:4123/#/assistant", true},
    {"http://127.0.0.1:1/deep/path?q=1#frag", true},
    {"http://127.0.0.1/", true},
    {"http://localhost:4123/", true},
    {"http://localhost:65535/settings?tab=voice", true},
    {"HTTP://LOCALHOST:80/", true},     // the parser lower-cases scheme and host
    {"http://0x7f.0.0.1:4123/", true},  // an IPv4 address in another notation is the same host
    {"https://127.0.0.1:4123/", false},
    {"https://localhost:4123/", false},
    {"ws://127.0.0.1:4123/", false},
    {"http://[::1]:4123/", false},
    {"http://127.0.0.1.example.com/", false},
    {"http://localhost.example.com:4123/", false},
    {"http://127.0.0.2:4123/", false},
    {"http://example.com/", false},
    {"file:///index.html", false},
    {"about:blank", false},
    {"about:srcdoc", false},
    {"", false},
    {"not a url", false},
    {"http://127.0.0.1:99999/", false},  // an invalid port does not parse
};

// Checks the full cross product of names, labels and origins against the hand-written grant lists.
// Each outcome's flag, rules and refusal text must agree with that expectation.
TEST(AccessMatrix, EveryNameLabelAndOrigin) {
    AccessRecord record = build_access_record();
    std::mutex lock;
    // Sets drop duplicates from the hand lists. The size asserts below make a dropped or added
    // name fail at once instead of shifting expectations silently.
    const std::set<std::string> main_set = [] {
        Names g = main_grants();
        return std::set<std::string>(g.begin(), g.end());
    }();
    const Names assistant_list = overlay_grants("voice_set_cancel_shortcut");
    const Names mascot_list = overlay_grants("voice_set_mascot_hit_rects");
    const std::set<std::string> assistant_set(assistant_list.begin(), assistant_list.end());
    const std::set<std::string> mascot_set(mascot_list.begin(), mascot_list.end());
    // These totals are the sums traced in main_grants and overlay_grants.
    ASSERT_EQ(main_set.size(), 124u);
    ASSERT_EQ(assistant_set.size(), 46u);
    ASSERT_EQ(mascot_set.size(), 46u);

    std::set<std::string> all(main_set);
    all.insert(assistant_set.begin(), assistant_set.end());
    all.insert(mascot_set.begin(), mascot_set.end());
    // 124 main names plus 8 overlay-only names (5 operations, voice_main_shown and the two own
    // voice commands) gives 132, the same count the table test asserts for the table's keys.
    EXPECT_EQ(all.size(), 132u);
    Names never = never_granted();
    // The refused names are added only after the 132 check, so that count covers granted names
    // alone.
    all.insert(never.begin(), never.end());

    struct Label {
        std::string text;
        const std::set<std::string>* grants;
    };
    // The empty grant set is used for labels no rule names. These include case and whitespace
    // variants and the empty label.
    const std::set<std::string> nothing;
    const std::vector<Label> labels{
        {"main", &main_set}, {"assistant", &assistant_set}, {"mascot", &mascot_set}, {"settings", &nothing},
        {"Main", &nothing},  {"MASCOT", &nothing},          {"main ", &nothing},     {"", &nothing}};
    std::size_t checks = 0;
    for (const auto& name : all) {
        for (const auto& label : labels) {
            for (const auto& origin : origins) {
                // A call is expected to pass only when the origin accepts grants and the label's
                // set holds the name. For example, plugin:window|show from main is expected
                // refused at every origin.
                bool expected = origin.granted && label.grants->contains(name);
                CheckOutcome outcome =
                    check_page_call(record, lock, {name, label.text, label.text, origin.address});
                ++checks;
                EXPECT_EQ(outcome.allowed, expected)
                    << name << " from \"" << label.text << "\" at " << origin.address;
                // Allowed outcomes must list at least one rule and no refusal text. Refused ones
                // must give the exact ACL text and no rules.
                if (expected) {
                    EXPECT_FALSE(outcome.rules.empty());
                    EXPECT_TRUE(outcome.refusal.empty());
                } else {
                    EXPECT_EQ(outcome.refusal, "Command " + name + " not allowed by ACL");
                    EXPECT_TRUE(outcome.rules.empty());
                }
            }
        }
    }
    // With 217 names, 8 labels and 23 origins, this loop runs 39,928 checks; the assert only
    // guards against the loops running zero times.
    EXPECT_GT(checks, 0u);
}

}  // namespace
}  // namespace corvel
