#pragma once
// The menus pages make ("plugin:menu|…"): a tree of items kept as a resource, read from the page's
// arguments and answered back as JSON. An item is {"id", "text", "enabled"?, "checked"?, "accelerator"?,
// "icon"? (an image's rid), "items"? (a submenu)} or {"separator": true}; ids are unique in the whole tree,
// which is how the other commands name an item. Main thread for the resources; the readers are pure (any
// thread).
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/resource_table.hpp"
#include "quelt/error.hpp"
#include "quelt/rgba_image.hpp"

namespace quelt::detail {

// Bounds of what one page's menu may hold; a longer list or deeper tree is refused without reading the rest.
inline constexpr std::size_t kMaxMenuItems = 1000;      // items of one menu, submenus' items included
inline constexpr std::size_t kMaxMenuDepth = 8;         // a menu in a submenu in a submenu ... of the menu
inline constexpr std::size_t kMaxMenuTextBytes = 1024;  // an id or a text
inline constexpr std::size_t kMaxAcceleratorBytes = 64;
// What the pages hear when an item of a menu bar or of a tray's menu is chosen, with the item's id.
inline constexpr const char* kMenuClickEvent = "quelt:menu-click";

// What an item of the default menu does by itself instead of telling the page.
enum class MenuAction { none, undo, redo, cut, copy, paste, select_all, close_window };

struct PageMenuItem {
    bool separator = false;
    std::string id;
    std::string text;
    bool enabled = true;
    std::optional<bool> checked;  // set: a check item
    std::optional<std::string> accelerator;
    std::optional<std::uint64_t> icon_rid;  // as the page named it
    std::optional<RgbaImage> icon;
    std::optional<std::vector<PageMenuItem>> items;  // set: a submenu
    MenuAction action = MenuAction::none;
};

struct PageMenu : Resource {
    std::vector<PageMenuItem> items;
    bool closed = false;  // its page closed it: menu bars that show it let it go
    std::string_view kind() const override { return "a menu"; }
};

// An image resource's pixels for an item's "icon"; an error refuses the item.
using MenuIconLookup = std::function<Result<RgbaImage>(std::uint64_t rid)>;

// Reads the array `key` of `args` as menu items. `room` is how many more items the menu may take; `ids`
// the ids it holds already (an id met twice is refused). Stops at the first item it cannot take.
[[nodiscard]] Result<std::vector<PageMenuItem>> read_menu_items(const nlohmann::json& args,
                                                                std::string_view command,
                                                                std::string_view key,
                                                                const MenuIconLookup& icons, std::size_t room,
                                                                std::vector<std::string> ids = {});

// An "accelerator" value: modifiers and one key joined by "+", at most kMaxAcceleratorBytes.
[[nodiscard]] Result<std::string> read_accelerator(const nlohmann::json& value, std::string_view command,
                                                   std::string_view key);

// The item with `id` anywhere in the tree, or nullptr.
PageMenuItem* find_menu_item(std::vector<PageMenuItem>& items, std::string_view id);
// Every id in the tree, and how many items it holds.
std::vector<std::string> menu_ids(const std::vector<PageMenuItem>& items);
std::size_t menu_item_count(const std::vector<PageMenuItem>& items);
// The item as a page reads it back (the shape "new" takes, icons by rid).
nlohmann::json menu_item_json(const PageMenuItem& item);
nlohmann::json menu_items_json(const std::vector<PageMenuItem>& items);
// Removes the item with `id` from the tree; false when there is none.
bool remove_menu_item(std::vector<PageMenuItem>& items, std::string_view id);

// The menu "create_default" makes: Edit (undo, redo, cut, copy, paste, select all) and Window (close).
std::vector<PageMenuItem> default_menu_items();

}  // namespace quelt::detail
