#pragma once
// The toolkit's half of the menu and image components, defined in gtk/: menus on screen and decoded
// images. Toolkit-free declarations so the command tables stay free of GTK. Main thread unless said.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "components/page_menu.hpp"
#include "core/app_core.hpp"

namespace quelt::detail {

// A point in logical pixels of a window's web view.
struct MenuPoint {
    double x = 0;
    double y = 0;
};

// Opens `menu` as a context menu over the window `label`, at `at` or else at the pointer. `on_done` gets the
// chosen item's id, or nullopt when the menu was dismissed; exactly once.
[[nodiscard]] Result<void> popup_page_menu(const std::shared_ptr<AppCore>& core, const std::string& label,
                                           std::shared_ptr<PageMenu> menu, std::optional<MenuPoint> at,
                                           std::function<void(std::optional<std::string>)> on_done);
// Shows `menu` as the menu bar of the window `label` (null takes the bar away). `owner` is the web view
// whose resource it is: when that web view lets its resources go, the bar goes too.
[[nodiscard]] Result<void> set_window_menu_bar(const std::shared_ptr<AppCore>& core, const std::string& label,
                                               std::shared_ptr<PageMenu> menu, const std::string& owner);
// Shows a change to `menu` wherever it is shown: redraws every menu bar and tells the panel of every tray
// whose menu it is.
void refresh_menu_views(const std::shared_ptr<AppCore>& core, const PageMenu& menu);
// Does what an item of the default menu does by itself (undo, copy, close the window, …), in the window
// `label`.
void run_menu_action(const std::shared_ptr<AppCore>& core, const std::string& label, MenuAction action);
// Releases the resources of the web view `label` (its page is leaving or its window is gone), with the
// menu bars they show and the trays they are, and what the components keep for that page
// (AppCore::page_released).
void release_page_resources(const std::shared_ptr<AppCore>& core, const std::string& label);

// A PNG or JPEG file's pixels; each side at most kMaxImageSide. Any thread.
[[nodiscard]] Result<RgbaImage> decode_image(std::span<const std::uint8_t> bytes);

}  // namespace quelt::detail
