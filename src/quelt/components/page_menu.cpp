/*
 * Reads page-supplied JSON into a tree of PageMenuItem, and walks that tree to find, list, count,
 * serialise and remove items. read_menu_items builds one ItemReader whose `room` and `ids` carry
 * over across the whole recursive read, so both the item budget and id uniqueness cover submenus
 * too. list and item call each other: list checks the type, depth and remaining room before
 * reading any element, and item checks one object's fields in a fixed order and recurses into
 * "items". The tree walkers go depth-first and skip separators when matching or collecting ids.
 * default_menu_items builds a fixed Edit and Window menu whose items carry MenuAction values.
 */
#include "components/page_menu.hpp"

#include <algorithm>

#include "quelt/command_args.hpp"
#include "quelt/tray.hpp"

namespace quelt::detail {

namespace {

constexpr std::string_view kItemExpected = "an item ({\"id\", \"text\", ...} or {\"separator\": true})";

struct ItemReader {
    std::string_view command;
    const MenuIconLookup& icons;
    // Each list subtracts its whole length before its items are read, so nested arrays draw on the
    // same budget as the top one.
    std::size_t room;
    // Seeded with the ids the menu already holds and extended with each item accepted. The
    // duplicate check searches it linearly.
    std::vector<std::string> ids;

    // The length limit is tested before emptiness, so an overlong string reports its byte count.
    // Only "id" is read with non_empty set.
    [[nodiscard]] Result<std::string> text_field(const nlohmann::json& item, const std::string& path,
                                                 std::string_view field, bool non_empty) const {
        const auto* value = args::find(item, field);
        const std::string key = path + "." + std::string(field);
        const std::string expected = std::string(non_empty ? "a non-empty string" : "a string") +
                                     " of at most " + std::to_string(kMaxMenuTextBytes) + " bytes";
        if (value == nullptr || !value->is_string())
            return args::invalid(command, key, expected, args::kind_of(value));
        const auto& text = value->get_ref<const std::string&>();
        if (text.size() > kMaxMenuTextBytes)
            return args::invalid(command, key, expected,
                                 "a string of " + std::to_string(text.size()) + " bytes");
        if (non_empty && text.empty()) return args::invalid(command, key, expected, "an empty string");
        return text;
    }

    // A missing field and null both mean unset; only a JSON boolean gives a value, and any other
    // type is refused.
    [[nodiscard]] Result<std::optional<bool>> optional_flag(const nlohmann::json& item,
                                                            const std::string& path,
                                                            std::string_view field) const {
        const auto* value = args::find(item, field);
        if (value == nullptr || value->is_null()) return std::optional<bool>{};
        if (!value->is_boolean())
            return args::invalid(command, path + "." + std::string(field), "a boolean or null",
                                 args::kind_of(value));
        return std::optional<bool>{value->get<bool>()};
    }

    [[nodiscard]] Result<PageMenuItem> item(const nlohmann::json& value, const std::string& path,
                                            std::size_t depth) {
        if (!value.is_object()) return args::invalid(command, path, kItemExpected, args::kind_of(&value));
        PageMenuItem out;
        // A separator returns at once, and none of that object's other fields are read. Any
        // non-null value other than true, false included, is refused.
        if (const auto* separator = args::find(value, "separator"); separator && !separator->is_null()) {
            if (*separator != true)
                return args::invalid(command, path + ".separator", "true or nothing",
                                     args::shown(*separator));
            out.separator = true;
            return out;
        }
        auto id = text_field(value, path, "id", true);
        if (!id) return std::unexpected(id.error());
        // The search covers ids passed in, ids of earlier items, and ids inside submenus already
        // read, so uniqueness spans the whole tree.
        if (std::find(ids.begin(), ids.end(), *id) != ids.end())
            return args::invalid(command, path + ".id", "an id no other item of the menu has",
                                 args::shown(nlohmann::json(*id)));
        ids.push_back(*id);
        out.id = std::move(*id);
        auto text = text_field(value, path, "text", false);
        if (!text) return std::unexpected(text.error());
        out.text = std::move(*text);
        auto enabled = optional_flag(value, path, "enabled");
        if (!enabled) return std::unexpected(enabled.error());
        // `enabled` defaults to true. `checked` stays unset when missing or null, which keeps the
        // item a plain one rather than a check item.
        out.enabled = enabled->value_or(true);
        auto checked = optional_flag(value, path, "checked");
        if (!checked) return std::unexpected(checked.error());
        out.checked = *checked;
        if (const auto* accelerator = args::find(value, "accelerator");
            accelerator && !accelerator->is_null()) {
            auto read = read_accelerator(*accelerator, command, path + ".accelerator");
            if (!read) return std::unexpected(read.error());
            out.accelerator = std::move(*read);
        }
        if (const auto* icon = args::find(value, "icon"); icon && !icon->is_null()) {
            if (!args::is_whole_number(*icon))
                return args::invalid(command, path + ".icon", "the rid of an image",
                                     icon->is_number() ? args::shown(*icon) : args::kind_of(icon));
            const auto rid = icon->get<std::uint64_t>();
            // With no lookup function, every icon is refused with the fixed message given to fail.
            auto image = icons ? icons(rid) : fail("no images here");
            // The lookup's own error message becomes the reason given for the icon field.
            if (!image) return args::invalid_with(command, path + ".icon", image.error().message);
            out.icon_rid = rid;
            out.icon = std::move(*image);
        }
        if (const auto* sub = args::find(value, "items"); sub && !sub->is_null()) {
            // The test is whether `checked` is set, not its value, so even "checked": false
            // refuses a submenu on the same item.
            if (out.checked)
                return args::invalid(command, path + ".items", "nothing on a check item", args::kind_of(sub));
            // Goes one level deeper. Since read_menu_items starts at depth 1, eight nested arrays
            // are accepted and a ninth is refused.
            auto items = list(*sub, path + ".items", depth + 1);
            if (!items) return std::unexpected(items.error());
            out.items = std::move(*items);
        }
        return out;
    }

    [[nodiscard]] Result<std::vector<PageMenuItem>> list(const nlohmann::json& value, const std::string& path,
                                                         std::size_t depth) {
        const std::string expected = "an array of at most " + std::to_string(kMaxMenuItems) + " menu items";
        if (!value.is_array()) return args::invalid(command, path, expected, args::kind_of(&value));
        // Depth is checked before room, so a too-deep array is refused without using up any
        // budget.
        if (depth > kMaxMenuDepth)
            return args::invalid(command, path,
                                 "submenus nested at most " + std::to_string(kMaxMenuDepth) + " deep",
                                 "a deeper one");
        // Refused before a single item is read when the menu cannot take them all.
        if (value.size() > room)
            return args::invalid(command, path, expected + " in all",
                                 "an array of " + std::to_string(value.size()) + " items where " +
                                     std::to_string(room) + " more fit");
        // Example: with room 10, a top array of 4 leaves 6, and a submenu of 7 inside it is then
        // refused.
        room -= value.size();
        std::vector<PageMenuItem> out;
        out.reserve(value.size());
        for (std::size_t i = 0; i < value.size(); ++i) {
            // The path grows as the reader descends, e.g. "items[2].items[0]", so an error points
            // at the exact element.
            auto read = item(value[i], path + "[" + std::to_string(i) + "]", depth);
            if (!read) return std::unexpected(read.error());
            out.push_back(std::move(*read));
        }
        return out;
    }
};

// Pre-order: an item's id comes before the ids of its submenu.
void collect_ids(const std::vector<PageMenuItem>& items, std::vector<std::string>& out) {
    for (const auto& item : items) {
        if (!item.separator) out.push_back(item.id);
        if (item.items) collect_ids(*item.items, out);
    }
}

// An empty accelerator leaves the optional unset, so the item carries none.
PageMenuItem action_item(std::string id, std::string text, MenuAction action, std::string accelerator) {
    PageMenuItem item;
    item.id = std::move(id);
    item.text = std::move(text);
    item.action = action;
    if (!accelerator.empty()) item.accelerator = std::move(accelerator);
    return item;
}

PageMenuItem submenu(std::string id, std::string text, std::vector<PageMenuItem> items) {
    PageMenuItem item;
    item.id = std::move(id);
    item.text = std::move(text);
    item.items = std::move(items);
    return item;
}

}  // namespace

Result<std::string> read_accelerator(const nlohmann::json& value, std::string_view command,
                                     std::string_view key) {
    const std::string expected = "modifiers and one key joined by \"+\" (\"Ctrl+Shift+Q\"), at most " +
                                 std::to_string(kMaxAcceleratorBytes) + " bytes";
    if (!value.is_string()) return args::invalid(command, key, expected, args::kind_of(&value));
    const auto& text = value.get_ref<const std::string&>();
    // Measured before it is read, so a huge text costs nothing.
    if (text.size() > kMaxAcceleratorBytes)
        return args::invalid(command, key, expected, "a string of " + std::to_string(text.size()) + " bytes");
    // Any text for which accelerator_keys gives a false result is refused whole, and the message
    // shows the value.
    if (!accelerator_keys(text)) return args::invalid(command, key, expected, args::shown(value));
    return text;
}

Result<std::vector<PageMenuItem>> read_menu_items(const nlohmann::json& args, std::string_view command,
                                                  std::string_view key, const MenuIconLookup& icons,
                                                  std::size_t room, std::vector<std::string> ids) {
    const auto* value = args::find(args, key);
    // Only a missing key is refused here. A value of the wrong type reaches list and is refused
    // there.
    if (value == nullptr)
        return args::invalid(
            command, key, "an array of at most " + std::to_string(kMaxMenuItems) + " menu items", "nothing");
    ItemReader reader{command, icons, room, std::move(ids)};
    // The error path starts as the key itself, and depth starts at 1 for the top-level array.
    return reader.list(*value, std::string(key), 1);
}

// Depth-first in array order, testing each item before its own submenu; the first match wins.
PageMenuItem* find_menu_item(std::vector<PageMenuItem>& items, std::string_view id) {
    for (auto& item : items) {
        if (!item.separator && item.id == id) return &item;
        if (item.items)
            if (auto* found = find_menu_item(*item.items, id)) return found;
    }
    return nullptr;
}

std::vector<std::string> menu_ids(const std::vector<PageMenuItem>& items) {
    std::vector<std::string> out;
    collect_ids(items, out);
    return out;
}

// Counts every entry, separators and submenu holders included. For example, two items, one holding
// three, gives 5.
std::size_t menu_item_count(const std::vector<PageMenuItem>& items) {
    std::size_t n = items.size();
    for (const auto& item : items)
        if (item.items) n += menu_item_count(*item.items);
    return n;
}

// Optional fields appear only when set, so a plain item has no "checked" or "items" key. The
// action and the icon's pixels are not written; the icon appears only as its rid.
nlohmann::json menu_item_json(const PageMenuItem& item) {
    if (item.separator) return {{"separator", true}};
    nlohmann::json out = {{"id", item.id}, {"text", item.text}, {"enabled", item.enabled}};
    if (item.checked) out["checked"] = *item.checked;
    if (item.accelerator) out["accelerator"] = *item.accelerator;
    if (item.icon_rid) out["icon"] = *item.icon_rid;
    if (item.items) out["items"] = menu_items_json(*item.items);
    return out;
}

nlohmann::json menu_items_json(const std::vector<PageMenuItem>& items) {
    auto out = nlohmann::json::array();
    for (const auto& item : items) out.push_back(menu_item_json(item));
    return out;
}

// Erases only the first match. erase invalidates the iterator, so the function returns at once.
bool remove_menu_item(std::vector<PageMenuItem>& items, std::string_view id) {
    for (auto it = items.begin(); it != items.end(); ++it) {
        if (!it->separator && it->id == id) {
            items.erase(it);
            return true;
        }
        if (it->items && remove_menu_item(*it->items, id)) return true;
    }
    return false;
}

// One default-constructed separator is copied into the Edit list between redo and cut.
std::vector<PageMenuItem> default_menu_items() {
    PageMenuItem separator;
    separator.separator = true;
    return {submenu("edit", "Edit",
                    {action_item("undo", "Undo", MenuAction::undo, "Ctrl+Z"),
                     action_item("redo", "Redo", MenuAction::redo, "Ctrl+Shift+Z"), separator,
                     action_item("cut", "Cut", MenuAction::cut, "Ctrl+X"),
                     action_item("copy", "Copy", MenuAction::copy, "Ctrl+C"),
                     action_item("paste", "Paste", MenuAction::paste, "Ctrl+V"),
                     action_item("select_all", "Select All", MenuAction::select_all, "Ctrl+A")}),
            submenu("window", "Window",
                    {action_item("close_window", "Close Window", MenuAction::close_window, "Ctrl+W")})};
}

}  // namespace quelt::detail
