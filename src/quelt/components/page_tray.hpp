#pragma once
// The trays pages make ("plugin:tray|…") and what every tray shows, the application's own included: the
// toolkit-free model (texts, icon, menu, visibility), the page tray as a resource, the readers of the
// commands' arguments, and dbusmenu's numbering of a menu tree. The readers and the numbering are pure (any
// thread); a tray's model is read and changed on the main thread once it is shown.
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/page_menu.hpp"
#include "components/resource_table.hpp"
#include "quelt/error.hpp"
#include "quelt/rgba_image.hpp"

namespace quelt::detail {

// Each tray holds a bus connection of its own, so a page may show only a few at once.
inline constexpr std::size_t kMaxTraysPerPage = 16;
inline constexpr std::size_t kMaxTrayTextBytes = 1024;  // an id, a title or a tooltip
inline constexpr const char* kTrayClickEvent = "quelt:tray-click";

// What a tray shows. Its icon is one the tray can take (see argb32_pixmap in quelt/tray.hpp).
struct TrayView {
    std::string id;
    std::string title;
    std::string tooltip;
    std::optional<RgbaImage> icon;
    std::shared_ptr<PageMenu> menu;  // null, or closed by its page: no menu
    bool visible = true;
    bool menu_on_left_click = true;
};

// The button of a click on the tray's icon, by the StatusNotifierItem method the panel called.
enum class TrayButton { left, middle, right };
// "left" (Activate), "middle" (SecondaryActivate), "right" (ContextMenu).
std::string_view tray_button_name(TrayButton button);

// The published tray, defined by the toolkit side (gtk/tray_status_item.cpp).
struct StatusItem;

// A tray a page made. `native` is empty while the tray is being put on the bus.
struct PageTray : Resource {
    std::uint64_t rid = 0;
    std::shared_ptr<TrayView> view = std::make_shared<TrayView>();
    std::shared_ptr<StatusItem> native;
    std::string_view kind() const override { return "a tray"; }
};

// The lookups the readers use to turn rids into the page's images and menus; an error refuses the rid.
struct TrayLookups {
    std::function<Result<RgbaImage>(std::uint64_t rid)> image;
    std::function<Result<std::shared_ptr<PageMenu>>(std::uint64_t rid)> menu;
};

// What "new" asks for; an absent key keeps TrayView's default.
struct TrayOptions {
    std::optional<std::string> id;
    TrayView view;
};

// "id": a non-empty string of at most kMaxTrayTextBytes.
[[nodiscard]] Result<std::string> read_tray_id(const nlohmann::json& args, std::string_view command);
// A "title" or "tooltip": a string of at most kMaxTrayTextBytes; absent or null is "".
[[nodiscard]] Result<std::string> read_tray_text(const nlohmann::json& args, std::string_view command,
                                                 std::string_view key);
// "icon": the rid of an image of at most kMaxTrayIconSide on a side; absent or null is no icon.
[[nodiscard]] Result<std::optional<RgbaImage>> read_tray_icon(const nlohmann::json& args,
                                                              std::string_view command,
                                                              const TrayLookups& lookups);
// "menu": the rid of a menu; absent or null is no menu.
[[nodiscard]] Result<std::shared_ptr<PageMenu>> read_tray_menu(const nlohmann::json& args,
                                                               std::string_view command,
                                                               const TrayLookups& lookups);
// A boolean `key`; absent or null is `fallback`.
[[nodiscard]] Result<bool> read_tray_flag(const nlohmann::json& args, std::string_view command,
                                          std::string_view key, bool fallback);
// "new" {"id"?, "icon"?, "menu"?, "tooltip"?, "title"?, "visible"?, "menuOnLeftClick"?}; other keys
// ("iconAsTemplate", "tempDirPath") are taken and mean nothing here. Stops at the first value it cannot take.
[[nodiscard]] Result<TrayOptions> read_tray_options(const nlohmann::json& args, std::string_view command,
                                                    const TrayLookups& lookups);

// dbusmenu numbers a menu's root 0 and its items 1, 2, … in depth-first order, each before its submenu.
struct NumberedMenuItem {
    const PageMenuItem* item = nullptr;
    std::int32_t parent = 0;  // the number of the submenu it is in; 0: the root
};
// Entry n - 1 is item number n.
std::vector<NumberedMenuItem> number_menu_items(const std::vector<PageMenuItem>& items);

}  // namespace quelt::detail
