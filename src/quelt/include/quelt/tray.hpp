#pragma once
// Tray icons with a menu. On Linux a tray is a StatusNotifierItem with a dbusmenu menu on the session bus;
// a StatusNotifierWatcher (the desktop's panel) must be there to show it, and building fails when none is.
// Every tray built is also kept registered under its id: the icon leaves the panel only once the caller's
// handle and that registration have both let go.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quelt/app_handle.hpp"
#include "quelt/error.hpp"

namespace quelt {

struct MenuItem {
    std::string id;  // what menu events carry
    std::string text;
    bool enabled = true;
    // "Ctrl+Shift+Q" style: modifiers (Ctrl, Control, CmdOrCtrl, CommandOrControl, Alt, Option, Shift,
    // Super, Meta, Cmd, Command) and one key, joined by "+", in any letter case.
    std::optional<std::string> accelerator;
};

struct Menu {
    std::vector<MenuItem> items;  // in display order
};

struct MenuEvent {
    std::string id;  // the clicked item's id
};

// Called on the main thread for each click on an enabled item.
using MenuEventHandler = std::function<void(const AppHandle&, const MenuEvent&)>;

struct TrayConfig {
    std::string id;
    std::string tooltip;
    std::string title;  // the item's name for the panel; may be empty
    Menu menu;
    bool menu_on_left_click = true;
    MenuEventHandler on_menu_event;
    // Read during the build only; the tray keeps its own copy. An icon the tray cannot take (empty, or a
    // side above kMaxTrayIconSide) is dropped and the tray is built without one.
    std::optional<RgbaImage> icon;
};

inline constexpr std::uint32_t kMaxTrayIconSide = 1024;

// A built tray. Copies share the icon; it stays on the bus while any copy or the registration lives.
class TrayIcon {
public:
    TrayIcon(std::string id, std::shared_ptr<void> native) : id_(std::move(id)), native_(std::move(native)) {}
    const std::string& id() const { return id_; }

private:
    std::string id_;
    std::shared_ptr<void> native_;
};

// An item, checked: the id must not be empty and an accelerator must name modifiers and one key. Pure.
[[nodiscard]] Result<MenuItem> make_menu_item(std::string id, std::string text, bool enabled,
                                              std::optional<std::string> accelerator);
// A menu of the items in list order; two items with one id are refused. Pure.
[[nodiscard]] Result<Menu> make_menu(std::vector<MenuItem> items);

// Builds the tray and registers it under its id (an id already registered is refused). Every D-Bus step is
// bounded; with no session bus or no StatusNotifierWatcher on it the build fails and nothing is left behind.
// Any thread; off the main thread it waits for the main thread once, to export the objects there so that
// menu events arrive on it. Prefer a thread other than the main one: the bus calls block their caller.
[[nodiscard]] Result<TrayIcon> build_tray(const AppHandle& app, TrayConfig config);

// Takes the registration under `id` away and hands it to the caller, who releases it. Any thread.
std::optional<TrayIcon> remove_tray(const AppHandle& app, std::string_view id);

// The tray registered under `id`, if any. Any thread.
std::optional<TrayIcon> tray_by_id(const AppHandle& app, std::string_view id);

namespace detail {

// Records a built tray under its id; false when the id is taken. Any thread.
bool register_tray(const AppHandle& app, const TrayIcon& tray);

// The icon as a StatusNotifierItem pixmap: ARGB32 in network byte order, straight alpha, rows from the top.
// nullopt for an icon the tray cannot take. Pure.
std::optional<std::vector<std::uint8_t>> argb32_pixmap(const RgbaImage& icon);

// A menu text as dbusmenu shows it: an underscore marks a mnemonic there, so each one is doubled. Pure.
std::string dbusmenu_label(std::string_view text);

// An accelerator as dbusmenu's "shortcut" keys ("Control", "Alt", "Shift", "Super", then the key);
// nullopt when it is not modifiers and one key. Pure.
std::optional<std::vector<std::string>> accelerator_keys(std::string_view accelerator);

}  // namespace detail

}  // namespace quelt
