/*
 * Holds the sixteen permission manifests as compile-time string arrays and hands them out as one
 * span. Each manifest pairs a name with its command names, a flag for whether it has a default
 * set, the identifiers listed in that set and any extra permissions. The arrays are constexpr with
 * static storage, so every string_view and span in the table stays valid for the whole program.
 * build_manifest_table reads this span, derives an allow- and a deny- permission for each command
 * and copies the default members as written. Nothing is changed after initialisation, so any
 * thread may read.
 */
#include "access/manifest_data.hpp"

#include <array>

namespace corvel {
namespace {

using sv = std::string_view;

// Shared empty list, used both for a manifest with no commands ("core") and for default sets with
// no members; it converts to an empty span.
constexpr std::array<sv, 0> none{};
// Empty list of extra permissions, used by every manifest except "dialog".
constexpr std::array<ExtraPermission, 0> no_extras{};

// The application's own 11 commands; each gets "allow-" and "deny-" permissions (for example
// "voice_set_tray" gives "allow-voice-set-tray"), but the manifest has no default set, so none of
// them is in a default.
constexpr std::array app_acl_commands{
    sv{"voice_hide_assistant"}, sv{"voice_main_shown"},
    sv{"voice_open_main"},      sv{"voice_platform"},
    sv{"voice_quit"},           sv{"voice_set_cancel_shortcut"},
    sv{"voice_set_keep_alive"}, sv{"voice_set_mascot_hit_rects"},
    sv{"voice_set_shortcut"},   sv{"voice_set_tray"},
    sv{"voice_show_assistant"},
};

// "core" has no commands and so no permissions of its own; its default members have the form
// "manifest:default", one for each of the nine "core:" manifests below.
constexpr std::array core_default{
    sv{"core:path:default"},      sv{"core:event:default"}, sv{"core:window:default"},
    sv{"core:webview:default"},   sv{"core:app:default"},   sv{"core:image:default"},
    sv{"core:resources:default"}, sv{"core:menu:default"},  sv{"core:tray:default"},
};

// 15 commands, so 30 permissions; "set_app_theme" becomes "allow-set-app-theme" and
// "deny-set-app-theme".
constexpr std::array app_commands{
    sv{"app_hide"},
    sv{"app_show"},
    sv{"bundle_type"},
    sv{"default_window_icon"},
    sv{"fetch_data_store_identifiers"},
    sv{"identifier"},
    sv{"name"},
    sv{"quelt_version"},
    sv{"register_listener"},
    sv{"remove_data_store"},
    sv{"remove_listener"},
    sv{"set_app_theme"},
    sv{"set_dock_visibility"},
    sv{"supports_multiple_windows"},
    sv{"version"},
};
// Lists 8 of the 15 allow- identifiers; hide, show, theme, dock visibility and the data-store
// commands are left out of the default set.
constexpr std::array app_default{
    sv{"allow-version"},         sv{"allow-name"},
    sv{"allow-quelt-version"},   sv{"allow-identifier"},
    sv{"allow-bundle-type"},     sv{"allow-register-listener"},
    sv{"allow-remove-listener"}, sv{"allow-supports-multiple-windows"},
};

// Each of these 4 commands yields a pair, so the manifest has 8 permissions.
constexpr std::array event_commands{sv{"emit"}, sv{"emit_to"}, sv{"listen"}, sv{"unlisten"}};
// Covers all four commands, but in its own order, which the table keeps because members are copied
// as written.
constexpr std::array event_default{sv{"allow-listen"}, sv{"allow-unlisten"}, sv{"allow-emit"},
                                   sv{"allow-emit-to"}};

// 5 commands; "from_bytes" gives "allow-from-bytes" and "deny-from-bytes".
constexpr std::array image_commands{sv{"from_bytes"}, sv{"from_path"}, sv{"new"}, sv{"rgba"}, sv{"size"}};
// Every image command is in the default set.
constexpr std::array image_default{
    sv{"allow-new"}, sv{"allow-from-bytes"}, sv{"allow-from-path"}, sv{"allow-rgba"}, sv{"allow-size"},
};

// 22 commands, so 44 permissions; underscores inside names such as "set_as_windows_menu_for_nsapp"
// all become hyphens.
constexpr std::array menu_commands{
    sv{"append"},
    sv{"create_default"},
    sv{"get"},
    sv{"insert"},
    sv{"is_checked"},
    sv{"is_enabled"},
    sv{"items"},
    sv{"new"},
    sv{"popup"},
    sv{"prepend"},
    sv{"remove"},
    sv{"remove_at"},
    sv{"set_accelerator"},
    sv{"set_as_app_menu"},
    sv{"set_as_help_menu_for_nsapp"},
    sv{"set_as_window_menu"},
    sv{"set_as_windows_menu_for_nsapp"},
    sv{"set_checked"},
    sv{"set_enabled"},
    sv{"set_icon"},
    sv{"set_text"},
    sv{"text"},
};
// Names the allow- identifier of each of the 22 menu commands, in an order unlike the command
// list.
constexpr std::array menu_default{
    sv{"allow-new"},
    sv{"allow-append"},
    sv{"allow-prepend"},
    sv{"allow-insert"},
    sv{"allow-remove"},
    sv{"allow-remove-at"},
    sv{"allow-items"},
    sv{"allow-get"},
    sv{"allow-popup"},
    sv{"allow-create-default"},
    sv{"allow-set-as-app-menu"},
    sv{"allow-set-as-window-menu"},
    sv{"allow-text"},
    sv{"allow-set-text"},
    sv{"allow-is-enabled"},
    sv{"allow-set-enabled"},
    sv{"allow-set-accelerator"},
    sv{"allow-set-as-windows-menu-for-nsapp"},
    sv{"allow-set-as-help-menu-for-nsapp"},
    sv{"allow-is-checked"},
    sv{"allow-set-checked"},
    sv{"allow-set-icon"},
};

// 8 commands; "resolve_directory" gives "allow-resolve-directory".
constexpr std::array path_commands{
    sv{"basename"}, sv{"dirname"},   sv{"extname"}, sv{"is_absolute"},
    sv{"join"},     sv{"normalize"}, sv{"resolve"}, sv{"resolve_directory"},
};
// Holds all 8 path allow- identifiers.
constexpr std::array path_default{
    sv{"allow-resolve-directory"}, sv{"allow-resolve"}, sv{"allow-normalize"}, sv{"allow-join"},
    sv{"allow-dirname"},           sv{"allow-extname"}, sv{"allow-basename"},  sv{"allow-is-absolute"},
};

// The single command "close" gives "allow-close" and "deny-close"; core:window derives the same
// identifiers from its own "close", but each manifest has its own permission map, so they do not
// meet.
constexpr std::array resources_commands{sv{"close"}};
// The resources default set holds its only allow- identifier.
constexpr std::array resources_default{sv{"allow-close"}};

// 12 commands, 24 permissions.
constexpr std::array tray_commands{
    sv{"get_by_id"},
    sv{"new"},
    sv{"remove_by_id"},
    sv{"set_icon"},
    sv{"set_icon_as_template"},
    sv{"set_icon_with_as_template"},
    sv{"set_menu"},
    sv{"set_show_menu_on_left_click"},
    sv{"set_temp_dir_path"},
    sv{"set_title"},
    sv{"set_tooltip"},
    sv{"set_visible"},
};
// Holds the allow- identifier of each of the 12 tray commands.
constexpr std::array tray_default{
    sv{"allow-new"},
    sv{"allow-get-by-id"},
    sv{"allow-remove-by-id"},
    sv{"allow-set-icon"},
    sv{"allow-set-menu"},
    sv{"allow-set-tooltip"},
    sv{"allow-set-title"},
    sv{"allow-set-visible"},
    sv{"allow-set-temp-dir-path"},
    sv{"allow-set-icon-as-template"},
    sv{"allow-set-icon-with-as-template"},
    sv{"allow-set-show-menu-on-left-click"},
};

// 18 commands, 36 permissions.
constexpr std::array webview_commands{
    sv{"clear_all_browsing_data"},
    sv{"create_webview"},
    sv{"create_webview_window"},
    sv{"get_all_webviews"},
    sv{"internal_toggle_devtools"},
    sv{"print"},
    sv{"reparent"},
    sv{"set_webview_auto_resize"},
    sv{"set_webview_background_color"},
    sv{"set_webview_focus"},
    sv{"set_webview_position"},
    sv{"set_webview_size"},
    sv{"set_webview_zoom"},
    sv{"webview_close"},
    sv{"webview_hide"},
    sv{"webview_position"},
    sv{"webview_show"},
    sv{"webview_size"},
};
// Only 4 of the 18 are in the default set: listing webviews, reading position and size, and
// toggling devtools; creating, closing, moving, resizing, zooming and the rest are left out.
constexpr std::array webview_default{
    sv{"allow-get-all-webviews"},
    sv{"allow-webview-position"},
    sv{"allow-webview-size"},
    sv{"allow-internal-toggle-devtools"},
};

// 78 commands, so 156 permissions, the largest manifest here.
constexpr std::array window_commands{
    sv{"activity_name"},
    sv{"available_monitors"},
    sv{"center"},
    sv{"close"},
    sv{"create"},
    sv{"current_monitor"},
    sv{"cursor_position"},
    sv{"destroy"},
    sv{"get_all_windows"},
    sv{"hide"},
    sv{"inner_position"},
    sv{"inner_size"},
    sv{"internal_toggle_maximize"},
    sv{"is_always_on_top"},
    sv{"is_closable"},
    sv{"is_decorated"},
    sv{"is_enabled"},
    sv{"is_focused"},
    sv{"is_fullscreen"},
    sv{"is_maximizable"},
    sv{"is_maximized"},
    sv{"is_minimizable"},
    sv{"is_minimized"},
    sv{"is_resizable"},
    sv{"is_visible"},
    sv{"maximize"},
    sv{"minimize"},
    sv{"monitor_from_point"},
    sv{"outer_position"},
    sv{"outer_size"},
    sv{"primary_monitor"},
    sv{"request_user_attention"},
    sv{"scale_factor"},
    sv{"scene_identifier"},
    sv{"set_always_on_bottom"},
    sv{"set_always_on_top"},
    sv{"set_background_color"},
    sv{"set_badge_count"},
    sv{"set_badge_label"},
    sv{"set_closable"},
    sv{"set_content_protected"},
    sv{"set_cursor_grab"},
    sv{"set_cursor_icon"},
    sv{"set_cursor_position"},
    sv{"set_cursor_visible"},
    sv{"set_decorations"},
    sv{"set_effects"},
    sv{"set_enabled"},
    sv{"set_focus"},
    sv{"set_focusable"},
    sv{"set_fullscreen"},
    sv{"set_icon"},
    sv{"set_ignore_cursor_events"},
    sv{"set_max_size"},
    sv{"set_maximizable"},
    sv{"set_min_size"},
    sv{"set_minimizable"},
    sv{"set_overlay_icon"},
    sv{"set_position"},
    sv{"set_progress_bar"},
    sv{"set_resizable"},
    sv{"set_shadow"},
    sv{"set_simple_fullscreen"},
    sv{"set_size"},
    sv{"set_size_constraints"},
    sv{"set_skip_taskbar"},
    sv{"set_theme"},
    sv{"set_title"},
    sv{"set_title_bar_style"},
    sv{"set_visible_on_all_workspaces"},
    sv{"show"},
    sv{"start_dragging"},
    sv{"start_resize_dragging"},
    sv{"theme"},
    sv{"title"},
    sv{"toggle_maximize"},
    sv{"unmaximize"},
    sv{"unminimize"},
};
// 28 members: queries such as sizes, positions, flags, monitors and theme, plus
// internal_toggle_maximize; no set_ command, and neither show, hide nor close, is among them.
constexpr std::array window_default{
    sv{"allow-get-all-windows"},    sv{"allow-scale-factor"},
    sv{"allow-inner-position"},     sv{"allow-outer-position"},
    sv{"allow-inner-size"},         sv{"allow-outer-size"},
    sv{"allow-is-fullscreen"},      sv{"allow-is-minimized"},
    sv{"allow-is-maximized"},       sv{"allow-is-focused"},
    sv{"allow-is-decorated"},       sv{"allow-is-resizable"},
    sv{"allow-is-maximizable"},     sv{"allow-is-minimizable"},
    sv{"allow-is-closable"},        sv{"allow-is-visible"},
    sv{"allow-is-enabled"},         sv{"allow-title"},
    sv{"allow-current-monitor"},    sv{"allow-primary-monitor"},
    sv{"allow-monitor-from-point"}, sv{"allow-available-monitors"},
    sv{"allow-cursor-position"},    sv{"allow-theme"},
    sv{"allow-is-always-on-top"},   sv{"allow-activity-name"},
    sv{"allow-scene-identifier"},   sv{"allow-internal-toggle-maximize"},
};

// With the two extras below, "dialog" has 10 permissions: six from these commands and four from
// "ask" and "confirm", whose identifiers take the suffix as written rather than through the
// underscore rule.
constexpr std::array dialog_commands{sv{"message"}, sv{"open"}, sv{"save"}};
// Holds the allow- identifier of each dialog command; the extras' "allow-ask" and "allow-confirm"
// are not members.
constexpr std::array dialog_default{sv{"allow-message"}, sv{"allow-save"}, sv{"allow-open"}};
// The ask and confirm dialogs are message dialogs; their permissions carry their own names.
constexpr std::array dialog_extras{ExtraPermission{"ask", "message"}, ExtraPermission{"confirm", "message"}};

// Its manifest row sets the default-set flag with the empty list, so the table gets a default set
// named "default" that has no members.
constexpr std::array global_shortcut_commands{
    sv{"is_registered"}, sv{"register"}, sv{"register_all"}, sv{"unregister"}, sv{"unregister_all"},
};

// 16 commands, 32 permissions.
constexpr std::array notification_commands{
    sv{"batch"},
    sv{"cancel"},
    sv{"check_permissions"},
    sv{"create_channel"},
    sv{"delete_channel"},
    sv{"get_active"},
    sv{"get_pending"},
    sv{"is_permission_granted"},
    sv{"list_channels"},
    sv{"notify"},
    sv{"permission_state"},
    sv{"register_action_types"},
    sv{"register_listener"},
    sv{"remove_active"},
    sv{"request_permission"},
    sv{"show"},
};
// All 16 notification allow- identifiers, in their own order.
constexpr std::array notification_default{
    sv{"allow-is-permission-granted"},
    sv{"allow-request-permission"},
    sv{"allow-notify"},
    sv{"allow-register-action-types"},
    sv{"allow-register-listener"},
    sv{"allow-cancel"},
    sv{"allow-get-pending"},
    sv{"allow-remove-active"},
    sv{"allow-get-active"},
    sv{"allow-check-permissions"},
    sv{"allow-show"},
    sv{"allow-batch"},
    sv{"allow-list-channels"},
    sv{"allow-delete-channel"},
    sv{"allow-create-channel"},
    sv{"allow-permission-state"},
};

// 5 commands, 10 permissions.
constexpr std::array shell_commands{sv{"execute"}, sv{"kill"}, sv{"open"}, sv{"spawn"}, sv{"stdin_write"}};
// Only opening is in the default set; execute, kill, spawn and stdin_write are left out.
constexpr std::array shell_default{sv{"allow-open"}};

// 4 commands; "download_and_install" gives "allow-download-and-install".
constexpr std::array updater_commands{sv{"check"}, sv{"download"}, sv{"download_and_install"}, sv{"install"}};
// Every updater command is in the default set.
constexpr std::array updater_default{
    sv{"allow-check"},
    sv{"allow-download"},
    sv{"allow-install"},
    sv{"allow-download-and-install"},
};

// Fields follow ManifestData: name, commands, default-set flag, default members, extras. Only
// "__app-acl__" has the flag false and so gets no default set; a true flag with an empty member
// list still yields an empty set.
const std::array<ManifestData, 16> manifests{{
    {"__app-acl__", app_acl_commands, false, none, no_extras},
    {"core", none, true, core_default, no_extras},
    {"core:app", app_commands, true, app_default, no_extras},
    {"core:event", event_commands, true, event_default, no_extras},
    {"core:image", image_commands, true, image_default, no_extras},
    {"core:menu", menu_commands, true, menu_default, no_extras},
    {"core:path", path_commands, true, path_default, no_extras},
    {"core:resources", resources_commands, true, resources_default, no_extras},
    {"core:tray", tray_commands, true, tray_default, no_extras},
    {"core:webview", webview_commands, true, webview_default, no_extras},
    {"core:window", window_commands, true, window_default, no_extras},
    {"dialog", dialog_commands, true, dialog_default, dialog_extras},
    {"global-shortcut", global_shortcut_commands, true, none, no_extras},
    {"notification", notification_commands, true, notification_default, no_extras},
    {"shell", shell_commands, true, shell_default, no_extras},
    {"updater", updater_commands, true, updater_default, no_extras},
}};

}  // namespace

// Returns a view of the static array, with no copy; the span stays valid for the program's
// lifetime.
std::span<const ManifestData> manifest_data() { return manifests; }

}  // namespace corvel
