/*
 * Lays out, as compile-time constant arrays, which window labels may send which command keys, and
 * exposes them as four grant sets. Keys common to every window are written once and joined at
 * compile time onto the main-only and overlay-only lists, so the main and overlay key arrays begin
 * with the same entries. The sets refer to static arrays through spans, so the span that
 * grant_sets returns and every span inside it stay valid for the whole run.
 */
#include "access/access_grants.hpp"

#include <algorithm>
#include <array>

#include "quelt/window_config.hpp"

namespace corvel {
namespace {

using sv = std::string_view;

// A one-element label list holding the framework's main window label; main_grants binds its keys
// to this label alone.
constexpr std::array main_labels{sv{quelt::kMainWindowLabel}};
// The two floating windows. The overlay set grants to both, while the assistant and mascot sets
// below each add keys for one of them, so "assistant" appears in two sets.
constexpr std::array overlay_labels{sv{"assistant"}, sv{"mascot"}};
// Used only by assistant_grants, which adds its key on top of the overlay keys the assistant
// window already holds.
constexpr std::array assistant_labels{sv{"assistant"}};
constexpr std::array mascot_labels{sv{"mascot"}};

// Granted alike to the main window and the two floating windows: events, the context menu, the window queries
// and the voice commands every window may send.
constexpr std::array shared_keys{
    sv{"plugin:event|emit"},
    sv{"plugin:event|emit_to"},
    sv{"plugin:event|listen"},
    sv{"plugin:event|unlisten"},

    sv{"plugin:menu|new"},
    sv{"plugin:menu|popup"},

    sv{"plugin:window|activity_name"},
    sv{"plugin:window|available_monitors"},
    sv{"plugin:window|current_monitor"},
    sv{"plugin:window|cursor_position"},
    sv{"plugin:window|get_all_windows"},
    sv{"plugin:window|inner_position"},
    sv{"plugin:window|inner_size"},
    sv{"plugin:window|internal_toggle_maximize"},
    sv{"plugin:window|is_always_on_top"},
    sv{"plugin:window|is_closable"},
    sv{"plugin:window|is_decorated"},
    sv{"plugin:window|is_enabled"},
    sv{"plugin:window|is_focused"},
    sv{"plugin:window|is_fullscreen"},
    sv{"plugin:window|is_maximizable"},
    sv{"plugin:window|is_maximized"},
    sv{"plugin:window|is_minimizable"},
    sv{"plugin:window|is_minimized"},
    sv{"plugin:window|is_resizable"},
    sv{"plugin:window|is_visible"},
    sv{"plugin:window|monitor_from_point"},
    sv{"plugin:window|outer_position"},
    sv{"plugin:window|outer_size"},
    sv{"plugin:window|primary_monitor"},
    sv{"plugin:window|scale_factor"},
    sv{"plugin:window|scene_identifier"},
    sv{"plugin:window|theme"},
    sv{"plugin:window|title"},

    sv{"voice_hide_assistant"},
    sv{"voice_open_main"},
    sv{"voice_platform"},
    sv{"voice_quit"},
    sv{"voice_show_assistant"},
};

// The rest of the default sets of every component manifest, and the voice commands of the main window alone.
constexpr std::array main_only_keys{
    sv{"plugin:app|bundle_type"},
    sv{"plugin:app|identifier"},
    sv{"plugin:app|name"},
    sv{"plugin:app|quelt_version"},
    sv{"plugin:app|register_listener"},
    sv{"plugin:app|remove_listener"},
    sv{"plugin:app|supports_multiple_windows"},
    sv{"plugin:app|version"},

    sv{"plugin:dialog|message"},
    sv{"plugin:dialog|open"},
    sv{"plugin:dialog|save"},

    sv{"plugin:image|from_bytes"},
    sv{"plugin:image|from_path"},
    sv{"plugin:image|new"},
    sv{"plugin:image|rgba"},
    sv{"plugin:image|size"},

    sv{"plugin:menu|append"},
    sv{"plugin:menu|create_default"},
    sv{"plugin:menu|get"},
    sv{"plugin:menu|insert"},
    sv{"plugin:menu|is_checked"},
    sv{"plugin:menu|is_enabled"},
    sv{"plugin:menu|items"},
    sv{"plugin:menu|prepend"},
    sv{"plugin:menu|remove"},
    sv{"plugin:menu|remove_at"},
    sv{"plugin:menu|set_accelerator"},
    sv{"plugin:menu|set_as_app_menu"},
    sv{"plugin:menu|set_as_help_menu_for_nsapp"},
    sv{"plugin:menu|set_as_window_menu"},
    sv{"plugin:menu|set_as_windows_menu_for_nsapp"},
    sv{"plugin:menu|set_checked"},
    sv{"plugin:menu|set_enabled"},
    sv{"plugin:menu|set_icon"},
    sv{"plugin:menu|set_text"},
    sv{"plugin:menu|text"},

    sv{"plugin:notification|batch"},
    sv{"plugin:notification|cancel"},
    sv{"plugin:notification|check_permissions"},
    sv{"plugin:notification|create_channel"},
    sv{"plugin:notification|delete_channel"},
    sv{"plugin:notification|get_active"},
    sv{"plugin:notification|get_pending"},
    sv{"plugin:notification|is_permission_granted"},
    sv{"plugin:notification|list_channels"},
    sv{"plugin:notification|notify"},
    sv{"plugin:notification|permission_state"},
    sv{"plugin:notification|register_action_types"},
    sv{"plugin:notification|register_listener"},
    sv{"plugin:notification|remove_active"},
    sv{"plugin:notification|request_permission"},
    sv{"plugin:notification|show"},

    sv{"plugin:path|basename"},
    sv{"plugin:path|dirname"},
    sv{"plugin:path|extname"},
    sv{"plugin:path|is_absolute"},
    sv{"plugin:path|join"},
    sv{"plugin:path|normalize"},
    sv{"plugin:path|resolve"},
    sv{"plugin:path|resolve_directory"},

    sv{"plugin:resources|close"},

    sv{"plugin:shell|open"},

    sv{"plugin:tray|get_by_id"},
    sv{"plugin:tray|new"},
    sv{"plugin:tray|remove_by_id"},
    sv{"plugin:tray|set_icon"},
    sv{"plugin:tray|set_icon_as_template"},
    sv{"plugin:tray|set_icon_with_as_template"},
    sv{"plugin:tray|set_menu"},
    sv{"plugin:tray|set_show_menu_on_left_click"},
    sv{"plugin:tray|set_temp_dir_path"},
    sv{"plugin:tray|set_title"},
    sv{"plugin:tray|set_tooltip"},
    sv{"plugin:tray|set_visible"},

    sv{"plugin:updater|check"},
    sv{"plugin:updater|download"},
    sv{"plugin:updater|download_and_install"},
    sv{"plugin:updater|install"},

    sv{"plugin:webview|get_all_webviews"},
    sv{"plugin:webview|internal_toggle_devtools"},
    sv{"plugin:webview|webview_position"},
    sv{"plugin:webview|webview_size"},

    sv{"voice_set_keep_alive"},
    sv{"voice_set_shortcut"},
    sv{"voice_set_tray"},
};

// What only the floating windows may do: move, size, show and hide their own window, and report the main
// window shown.
constexpr std::array overlay_only_keys{
    sv{"plugin:window|hide"}, sv{"plugin:window|set_position"},   sv{"plugin:window|set_size"},
    sv{"plugin:window|show"}, sv{"plugin:window|start_dragging"},

    sv{"voice_main_shown"},
};

// One array of the keys of `parts`, in order, made at compile time.
template <std::size_t... N>
constexpr auto joined(const std::array<sv, N>&... parts) {
    // The size is the sum of the part sizes: overlay_keys is 39 shared plus 6 overlay-only, giving
    // 45 entries.
    std::array<sv, (N + ...)> out{};
    // This is the running write offset. The comma fold does each copy before advancing `at` by
    // that part's N, left to right, so parts keep their order and never overlap.
    std::size_t at = 0;
    ((std::copy(parts.begin(), parts.end(), out.begin() + at), at += N), ...);
    return out;
}

// Both main_keys and overlay_keys start with shared_keys, so every shared key is granted by two
// sets and gets the rules of main_grants first, then those of overlay_grants.
constexpr auto main_keys = joined(shared_keys, main_only_keys);
constexpr auto overlay_keys = joined(shared_keys, overlay_only_keys);

// These are single-key lists, one per floating window; each key is granted to that window only,
// not through the overlay labels.
constexpr std::array assistant_keys{sv{"voice_set_cancel_shortcut"}};
constexpr std::array mascot_keys{sv{"voice_set_mascot_hit_rects"}};

// Set order fixes, for each key, the order in which build_access_table emits the granting sets'
// rules.
constexpr std::array<GrantSet, 4> sets{{
    {"main_grants", main_labels, main_keys},
    {"overlay_grants", overlay_labels, overlay_keys},
    {"assistant_grants", assistant_labels, assistant_keys},
    {"mascot_grants", mascot_labels, mascot_keys},
}};

}  // namespace

// The array is a constant with static storage, so the returned span never dangles and reading it
// needs no lock.
std::span<const GrantSet> grant_sets() { return sets; }

}  // namespace corvel
