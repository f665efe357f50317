// The "menu" component: menus a page makes, changes, opens as a context menu or shows as a window's menu
// bar. Items are named by their id inside the menu "rid". The macOS-only commands answer null. Main thread.
#include <functional>
#include <map>

#include "components/builtin_components.hpp"
#include "components/page_image.hpp"
#include "components/page_native.hpp"
#include "quelt/command_args.hpp"

namespace quelt::detail {

namespace {

// Bundles one command call with the app core and resolves the arguments most menu commands share.
// Each helper answers a Result, and the commands pass its error up unchanged. It holds `call` by
// reference, so it lives only as long as one command call.
struct MenuCall {
    const CommandCall& call;
    std::shared_ptr<AppCore> core;

    // Looks "rid" up with the calling webview's label and the expected kind "a menu". A failed
    // lookup becomes an invalid-"rid" error carrying the lookup's own message.
    [[nodiscard]] Result<std::shared_ptr<PageMenu>> menu() const {
        auto rid = args::required_id(call.args, call.name, "rid");
        if (!rid) return std::unexpected(rid.error());
        auto menu = core->resources.get_as<PageMenu>(*rid, call.site.webview_label, "a menu");
        if (!menu) return args::invalid_with(call.name, "rid", menu.error().message);
        return menu;
    }

    // The returned lookup captures the core and the page label by value, so it does not depend on
    // this MenuCall. It answers an image resource's pixels, or the lookup error unchanged.
    MenuIconLookup icons() const {
        return [core = core, owner = call.site.webview_label](std::uint64_t rid) -> Result<RgbaImage> {
            auto image = core->resources.get_as<PageImage>(rid, owner, "an image");
            if (!image) return std::unexpected(image.error());
            return (*image)->image;
        };
    }

    // The item "id" of the menu.
    [[nodiscard]] Result<PageMenuItem*> item(PageMenu& menu) const {
        auto id = args::required_string(call.args, call.name, "id");
        if (!id) return std::unexpected(id.error());
        auto* found = find_menu_item(menu.items, *id);
        if (!found) return args::invalid(call.name, "id", "the id of an item of the menu", args::shown(*id));
        return found;
    }

    // The list "parent" names (a submenu's id), else the menu's own.
    [[nodiscard]] Result<std::vector<PageMenuItem>*> list(PageMenu& menu) const {
        // An absent "parent" means the menu's top-level list. A parent id that is found but has no
        // item list (a plain item, not a submenu) is refused like an unknown id.
        if (args::absent(call.args, "parent")) return &menu.items;
        auto parent = args::required_string(call.args, call.name, "parent");
        if (!parent) return std::unexpected(parent.error());
        auto* found = find_menu_item(menu.items, *parent);
        if (!found || !found->items)
            return args::invalid(call.name, "parent", "the id of a submenu of the menu",
                                 args::shown(*parent));
        return &*found->items;
    }

    // Accepts 0 up to and including size. For example, with 3 items, 3 means after the last item,
    // and 4 is refused.
    [[nodiscard]] Result<std::size_t> position(std::size_t size) const {
        auto at = args::required_id(call.args, call.name, "position");
        if (!at) return std::unexpected(at.error());
        if (*at > size)
            return args::invalid(call.name, "position", "a position from 0 to " + std::to_string(size),
                                 std::to_string(*at));
        return static_cast<std::size_t>(*at);
    }

    // Stores the new menu under the calling webview's label and answers {"rid": n}. A failed add
    // is passed up.
    [[nodiscard]] Result<nlohmann::json> made(std::vector<PageMenuItem> items) const {
        auto menu = std::make_shared<PageMenu>();
        menu->items = std::move(items);
        auto rid = core->resources.add(call.site.webview_label, std::move(menu));
        if (!rid) return std::unexpected(rid.error());
        return nlohmann::json{{"rid", *rid}};
    }
};

using MenuCommand = std::function<Result<nlohmann::json>(const MenuCall&)>;

// Adds the items "items" to a list of the menu at the place `where` picks.
MenuCommand add_items(std::function<Result<std::size_t>(const MenuCall&, std::size_t size)> where) {
    // The menu, the list and the position are all checked before any items are read. The budget is
    // kMaxMenuItems minus the count over the whole menu, not just the target list, so the limit is
    // per menu; the menu's existing ids are handed to read_menu_items as well. Nothing is inserted
    // unless every step succeeded.
    return [where = std::move(where)](const MenuCall& c) -> Result<nlohmann::json> {
        auto menu = c.menu();
        if (!menu) return std::unexpected(menu.error());
        auto list = c.list(**menu);
        if (!list) return std::unexpected(list.error());
        auto at = where(c, (*list)->size());
        if (!at) return std::unexpected(at.error());
        auto items =
            read_menu_items(c.call.args, c.call.name, "items", c.icons(),
                            kMaxMenuItems - menu_item_count((*menu)->items), menu_ids((*menu)->items));
        if (!items) return std::unexpected(items.error());
        (*list)->insert((*list)->begin() + static_cast<std::ptrdiff_t>(*at),
                        std::make_move_iterator(items->begin()), std::make_move_iterator(items->end()));
        // Open views of the menu are redrawn after every change that reaches this point.
        refresh_menu_views(c.core, **menu);
        return nlohmann::json();
    };
}

// A query of one item.
MenuCommand query(std::function<nlohmann::json(const PageMenuItem&)> answer) {
    // Read-only: resolves the menu and "id", then hands the item to `answer`; nothing is
    // refreshed.
    return [answer = std::move(answer)](const MenuCall& c) -> Result<nlohmann::json> {
        auto menu = c.menu();
        if (!menu) return std::unexpected(menu.error());
        auto item = c.item(**menu);
        if (!item) return std::unexpected(item.error());
        return answer(**item);
    };
}

// A change of one item by the argument `key`.
MenuCommand change(std::function<Result<void>(const MenuCall&, PageMenuItem&)> apply) {
    // `apply` changes the item in place, and views are refreshed only when it succeeds. Each apply
    // below checks its argument before writing, so a refused change leaves the item as it was.
    return [apply = std::move(apply)](const MenuCall& c) -> Result<nlohmann::json> {
        auto menu = c.menu();
        if (!menu) return std::unexpected(menu.error());
        auto item = c.item(**menu);
        if (!item) return std::unexpected(item.error());
        if (auto done = apply(c, **item); !done) return std::unexpected(done.error());
        refresh_menu_views(c.core, **menu);
        return nlohmann::json();
    };
}

// Shows the item's id as a JSON string in the error.
[[nodiscard]] Result<void> not_a_check_item(const MenuCall& c, const PageMenuItem& item) {
    return args::invalid(c.call.name, "id", "the id of a check item", args::shown(nlohmann::json(item.id)));
}

// Shows the menu "rid" (null: none) as the menu bar of the window `label`.
[[nodiscard]] Result<nlohmann::json> show_as_bar(const MenuCall& c, const std::string& label) {
    // An absent "rid" passes a null menu on. A "rid" that is present but does not resolve is an
    // error rather than a removal.
    std::shared_ptr<PageMenu> menu;
    if (!args::absent(c.call.args, "rid")) {
        auto found = c.menu();
        if (!found) return std::unexpected(found.error());
        menu = std::move(*found);
    }
    // The calling webview's label goes along with the window label.
    if (auto shown = set_window_menu_bar(c.core, label, std::move(menu), c.call.site.webview_label); !shown)
        return std::unexpected(shown.error());
    return nlohmann::json();
}

// An absent or null "at" gives no point. Otherwise both coordinates must be numbers: {"x": 10,
// "y": 20.5} gives MenuPoint{10, 20.5}, and a missing "y" is reported under "at.y".
[[nodiscard]] Result<std::optional<MenuPoint>> popup_point(const CommandCall& call) {
    const auto* at = args::find(call.args, "at");
    if (at == nullptr || at->is_null()) return std::optional<MenuPoint>{};
    if (!at->is_object())
        return args::invalid(call.name, "at", "{x, y} of numbers or null", args::kind_of(at));
    double xy[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        const char* key = i == 0 ? "x" : "y";
        const auto* value = args::find(*at, key);
        if (value == nullptr || !value->is_number())
            return args::invalid(call.name, std::string("at.") + key, "a number", args::kind_of(value));
        xy[i] = value->get<double>();
    }
    return std::optional<MenuPoint>{MenuPoint{xy[0], xy[1]}};
}

// Built once on first use as a function-local static and only read afterwards. std::less<> lets
// find take any string-like key.
const std::map<std::string, MenuCommand, std::less<>>& menu_commands() {
    static const std::map<std::string, MenuCommand, std::less<>> commands = {
        {"new",
         [](const MenuCall& c) -> Result<nlohmann::json> {
             // Without "items" the menu starts empty. A new menu has no items, so the whole
             // kMaxMenuItems is the budget and no existing ids are passed.
             std::vector<PageMenuItem> items;
             if (!args::absent(c.call.args, "items")) {
                 auto read = read_menu_items(c.call.args, c.call.name, "items", c.icons(), kMaxMenuItems);
                 if (!read) return std::unexpected(read.error());
                 items = std::move(*read);
             }
             return c.made(std::move(items));
         }},
        {"create_default", [](const MenuCall& c) { return c.made(default_menu_items()); }},
        {"append", add_items([](const MenuCall&, std::size_t size) -> Result<std::size_t> { return size; })},
        {"prepend", add_items([](const MenuCall&, std::size_t) -> Result<std::size_t> { return 0; })},
        {"insert", add_items([](const MenuCall& c, std::size_t size) { return c.position(size); })},
        {"remove",
         [](const MenuCall& c) -> Result<nlohmann::json> {
             auto menu = c.menu();
             if (!menu) return std::unexpected(menu.error());
             auto item = c.item(**menu);
             if (!item) return std::unexpected(item.error());
             // Removes by the id that item() has just confirmed exists.
             remove_menu_item((*menu)->items, (*item)->id);
             refresh_menu_views(c.core, **menu);
             return nlohmann::json();
         }},
        {"remove_at",
         [](const MenuCall& c) -> Result<nlohmann::json> {
             auto menu = c.menu();
             if (!menu) return std::unexpected(menu.error());
             auto list = c.list(**menu);
             if (!list) return std::unexpected(list.error());
             // An empty list is refused first, because size() - 1 would wrap around to the largest
             // size_t. With 3 items, the positions allowed are 0 to 2.
             if ((*list)->empty())
                 return args::invalid(c.call.name, "position", "a position in a list", "an empty list");
             auto at = c.position((*list)->size() - 1);
             if (!at) return std::unexpected(at.error());
             // The removed item's JSON is taken before erase destroys it, and that JSON is the
             // answer.
             auto removed = menu_item_json((**list)[*at]);
             (*list)->erase((*list)->begin() + static_cast<std::ptrdiff_t>(*at));
             refresh_menu_views(c.core, **menu);
             return removed;
         }},
        {"items",
         [](const MenuCall& c) -> Result<nlohmann::json> {
             auto menu = c.menu();
             if (!menu) return std::unexpected(menu.error());
             auto list = c.list(**menu);
             if (!list) return std::unexpected(list.error());
             return menu_items_json(**list);
         }},
        {"get",
         [](const MenuCall& c) -> Result<nlohmann::json> {
             auto menu = c.menu();
             if (!menu) return std::unexpected(menu.error());
             auto id = args::required_string(c.call.args, c.call.name, "id");
             if (!id) return std::unexpected(id.error());
             // Unlike the other item commands, an unknown id here answers null instead of an
             // error.
             auto* found = find_menu_item((*menu)->items, *id);
             return found ? menu_item_json(*found) : nlohmann::json();
         }},
        {"text", query([](const PageMenuItem& item) { return nlohmann::json(item.text); })},
        {"is_enabled", query([](const PageMenuItem& item) { return nlohmann::json(item.enabled); })},
        {"is_checked",
         [](const MenuCall& c) -> Result<nlohmann::json> {
             auto menu = c.menu();
             if (!menu) return std::unexpected(menu.error());
             auto item = c.item(**menu);
             if (!item) return std::unexpected(item.error());
             // An item without a checked state is an error, not false.
             if (!(*item)->checked) return std::unexpected(not_a_check_item(c, **item).error());
             return nlohmann::json(*(*item)->checked);
         }},
        {"set_text", change([](const MenuCall& c, PageMenuItem& item) -> Result<void> {
             auto text = args::required_string(c.call.args, c.call.name, "text");
             if (!text) return std::unexpected(text.error());
             // Length is counted in bytes of the string, not characters.
             if (text->size() > kMaxMenuTextBytes)
                 return args::invalid(c.call.name, "text",
                                      "a string of at most " + std::to_string(kMaxMenuTextBytes) + " bytes",
                                      "a string of " + std::to_string(text->size()) + " bytes");
             item.text = std::move(*text);
             return {};
         })},
        {"set_enabled", change([](const MenuCall& c, PageMenuItem& item) -> Result<void> {
             auto enabled = args::required_bool(c.call.args, c.call.name, "enabled");
             if (!enabled) return std::unexpected(enabled.error());
             item.enabled = *enabled;
             return {};
         })},
        {"set_checked", change([](const MenuCall& c, PageMenuItem& item) -> Result<void> {
             // Checked before reading "checked", so a plain item is reported as such even when
             // "checked" is also bad.
             if (!item.checked) return not_a_check_item(c, item);
             auto checked = args::required_bool(c.call.args, c.call.name, "checked");
             if (!checked) return std::unexpected(checked.error());
             item.checked = *checked;
             return {};
         })},
        {"set_accelerator", change([](const MenuCall& c, PageMenuItem& item) -> Result<void> {
             const auto* value = args::find(c.call.args, "accelerator");
             // An absent or null accelerator removes it.
             if (value == nullptr || value->is_null()) {
                 item.accelerator.reset();
                 return {};
             }
             auto accelerator = read_accelerator(*value, c.call.name, "accelerator");
             if (!accelerator) return std::unexpected(accelerator.error());
             item.accelerator = std::move(*accelerator);
             return {};
         })},
        {"set_icon", change([](const MenuCall& c, PageMenuItem& item) -> Result<void> {
             const auto* value = args::find(c.call.args, "icon");
             // An absent or null icon clears both the pixels and the rid, keeping the two
             // consistent.
             if (value == nullptr || value->is_null()) {
                 item.icon.reset();
                 item.icon_rid.reset();
                 return {};
             }
             // Goes through the same lookup as icons in "items", and stores the pixels in the item
             // together with the rid.
             auto rid = args::required_id(c.call.args, c.call.name, "icon");
             if (!rid) return std::unexpected(rid.error());
             auto image = c.icons()(*rid);
             // A lookup error becomes an invalid "icon" with the lookup's message.
             if (!image) return args::invalid_with(c.call.name, "icon", image.error().message);
             item.icon = std::move(*image);
             item.icon_rid = *rid;
             return {};
         })},
        {"set_as_window_menu", [](const MenuCall& c) { return show_as_bar(c, c.call.site.window_label); }},
        // A desktop without a global menu: the application's menu is the menu bar of "main".
        {"set_as_app_menu", [](const MenuCall& c) { return show_as_bar(c, "main"); }},
        {"set_as_help_menu_for_nsapp",
         [](const MenuCall&) -> Result<nlohmann::json> { return nlohmann::json(); }},
        {"set_as_windows_menu_for_nsapp",
         [](const MenuCall&) -> Result<nlohmann::json> { return nlohmann::json(); }},
    };
    return commands;
}

// Answers later: the responder is captured by the choice callback and resolved with the chosen id,
// or null when no item is chosen. Returning true marks the call handled even though no answer has
// been sent yet.
[[nodiscard]] Handled popup(const MenuCall& c, Responder responder) {
    auto menu = c.menu();
    if (!menu) return std::unexpected(menu.error());
    auto at = popup_point(c.call);
    if (!at) return std::unexpected(at.error());
    auto shown = popup_page_menu(c.core, c.call.site.window_label, std::move(*menu), *at,
                                 [responder](std::optional<std::string> chosen) {
                                     if (chosen)
                                         responder.resolve(*chosen);
                                     else
                                         responder.resolve(nullptr);
                                 });
    if (!shown) return std::unexpected(shown.error());
    return true;
}

}  // namespace

Component menu_component() {
    Component c;
    c.name = "menu";
    // "popup" is checked before the table because it resolves asynchronously. An unknown name
    // returns false, so this component does not handle the call. Errors are returned, not resolved
    // through the responder.
    c.commands = [](const CommandCall& call, Responder responder) -> Handled {
        // Built per call; MenuCall refers to `call`, so it is used only within this invocation,
        // and popup keeps the responder rather than it.
        MenuCall menu_call{call, core_of(call.app)};
        if (call.name == "popup") return popup(menu_call, responder);
        const auto& commands = menu_commands();
        auto it = commands.find(call.name);
        if (it == commands.end()) return false;
        auto answer = it->second(menu_call);
        if (!answer) return std::unexpected(answer.error());
        responder.resolve(*answer);
        return true;
    };
    return c;
}

}  // namespace quelt::detail
