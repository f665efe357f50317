/*
 * Reads and checks the tray commands' JSON arguments and numbers a page menu for dbusmenu. Each
 * reader answers a value or a refusal from args::invalid that names the command, the key, what was
 * expected and what came. read_tray_options calls the readers in turn and stops at the first
 * refusal. Icons and menus arrive as rids and become objects only through the caller's
 * TrayLookups.
 */
#include "components/page_tray.hpp"

#include "quelt/command_args.hpp"
#include "quelt/tray.hpp"

namespace quelt::detail {

namespace {

// The bound every text refusal quotes, built once from kMaxTrayTextBytes, e.g. "of at most 1024
// bytes".
const std::string kTextBound = "of at most " + std::to_string(kMaxTrayTextBytes) + " bytes";

// The rid at `key`: nullopt when absent or null.
[[nodiscard]] Result<std::optional<std::uint64_t>> optional_rid(const nlohmann::json& args,
                                                                std::string_view command,
                                                                std::string_view key, std::string_view what) {
    // Absent and null both mean no rid; anything else must be a whole number, read as
    // std::uint64_t.
    const auto* value = args::find(args, key);
    if (value == nullptr || value->is_null()) return std::optional<std::uint64_t>{};
    // A number that is not whole is quoted by its value in the refusal, any other JSON kind by its
    // kind name.
    if (!args::is_whole_number(*value))
        return args::invalid(command, key, std::string(what) + " or null",
                             value->is_number() ? args::shown(*value) : args::kind_of(value));
    return std::optional<std::uint64_t>{value->get<std::uint64_t>()};
}

// Appends items depth-first, each before its submenu. An item's own number is out.size() right
// after its push, and that number is its children's parent. For [A{B, C}, D]: A is 1 (parent 0), B
// is 2 and C is 3 (parent 1), D is 4 (parent 0). The stored pointers point into `items`.
void number_into(const std::vector<PageMenuItem>& items, std::int32_t parent,
                 std::vector<NumberedMenuItem>& out) {
    for (const auto& item : items) {
        out.push_back({&item, parent});
        if (item.items) number_into(*item.items, static_cast<std::int32_t>(out.size()), out);
    }
}

}  // namespace

std::string_view tray_button_name(TrayButton button) {
    switch (button) {
        case TrayButton::left:
            return "left";
        case TrayButton::middle:
            return "middle";
        case TrayButton::right:
            return "right";
    }
    // Reached only for a value outside the three enumerators, which is then named "left".
    return "left";
}

Result<std::string> read_tray_id(const nlohmann::json& args, std::string_view command) {
    const auto* value = args::find(args, "id");
    const std::string expected = "a non-empty string " + kTextBound;
    // Unlike the text readers, this refuses null: an id must be present and a string.
    if (value == nullptr || !value->is_string())
        return args::invalid(command, "id", expected, args::kind_of(value));
    const auto& id = value->get_ref<const std::string&>();
    if (id.empty()) return args::invalid(command, "id", expected, "an empty string");
    if (id.size() > kMaxTrayTextBytes)
        return args::invalid(command, "id", expected, "a string of " + std::to_string(id.size()) + " bytes");
    return id;
}

Result<std::string> read_tray_text(const nlohmann::json& args, std::string_view command,
                                   std::string_view key) {
    const auto* value = args::find(args, key);
    // Absent or null gives an empty string, which callers cannot tell apart from an explicit "".
    if (value == nullptr || value->is_null()) return std::string();
    const std::string expected = "a string " + kTextBound + " or null";
    if (!value->is_string()) return args::invalid(command, key, expected, args::kind_of(value));
    const auto& text = value->get_ref<const std::string&>();
    if (text.size() > kMaxTrayTextBytes)
        return args::invalid(command, key, expected, "a string of " + std::to_string(text.size()) + " bytes");
    return text;
}

Result<std::optional<RgbaImage>> read_tray_icon(const nlohmann::json& args, std::string_view command,
                                                const TrayLookups& lookups) {
    auto rid = optional_rid(args, command, "icon", "the rid of an image");
    if (!rid) return std::unexpected(rid.error());
    if (!*rid) return std::optional<RgbaImage>{};
    // Without an image lookup, every rid is refused with "no images here". A lookup's own error
    // message becomes the text of the refusal.
    auto image = lookups.image ? lookups.image(**rid) : fail("no images here");
    if (!image) return args::invalid_with(command, "icon", image.error().message);
    // The refusal gives the image's size, e.g. "an image of 512 × 512".
    if (image->width > kMaxTrayIconSide || image->height > kMaxTrayIconSide)
        return args::invalid(
            command, "icon", "an image of at most " + std::to_string(kMaxTrayIconSide) + " pixels on a side",
            "an image of " + std::to_string(image->width) + " × " + std::to_string(image->height));
    return std::optional<RgbaImage>{std::move(*image)};
}

Result<std::shared_ptr<PageMenu>> read_tray_menu(const nlohmann::json& args, std::string_view command,
                                                 const TrayLookups& lookups) {
    auto rid = optional_rid(args, command, "menu", "the rid of a menu");
    if (!rid) return std::unexpected(rid.error());
    if (!*rid) return std::shared_ptr<PageMenu>{};
    // As with icons, a missing lookup refuses every rid with "no menus here".
    auto menu = lookups.menu ? lookups.menu(**rid) : fail("no menus here");
    if (!menu) return args::invalid_with(command, "menu", menu.error().message);
    return std::move(*menu);
}

Result<bool> read_tray_flag(const nlohmann::json& args, std::string_view command, std::string_view key,
                            bool fallback) {
    const auto* value = args::find(args, key);
    // Only a JSON boolean is taken; 0, 1 or "true" are refused.
    if (value == nullptr || value->is_null()) return fallback;
    if (!value->is_boolean()) return args::invalid(command, key, "a boolean or null", args::kind_of(value));
    return value->get<bool>();
}

Result<TrayOptions> read_tray_options(const nlohmann::json& args, std::string_view command,
                                      const TrayLookups& lookups) {
    TrayOptions out;
    // Only a present id is read, so out.id stays empty when none is given.
    if (!args::absent(args, "id")) {
        auto id = read_tray_id(args, command);
        if (!id) return std::unexpected(id.error());
        out.id = std::move(*id);
    }
    // The keys are read in a fixed order, so with several bad values the refusal names the first
    // of id, icon, menu, tooltip, title, visible and menuOnLeftClick.
    auto icon = read_tray_icon(args, command, lookups);
    if (!icon) return std::unexpected(icon.error());
    out.view.icon = std::move(*icon);
    auto menu = read_tray_menu(args, command, lookups);
    if (!menu) return std::unexpected(menu.error());
    out.view.menu = std::move(*menu);
    auto tooltip = read_tray_text(args, command, "tooltip");
    if (!tooltip) return std::unexpected(tooltip.error());
    out.view.tooltip = std::move(*tooltip);
    auto title = read_tray_text(args, command, "title");
    if (!title) return std::unexpected(title.error());
    out.view.title = std::move(*title);
    auto visible = read_tray_flag(args, command, "visible", true);
    if (!visible) return std::unexpected(visible.error());
    out.view.visible = *visible;
    auto on_left = read_tray_flag(args, command, "menuOnLeftClick", true);
    if (!on_left) return std::unexpected(on_left.error());
    out.view.menu_on_left_click = *on_left;
    return out;
}

std::vector<NumberedMenuItem> number_menu_items(const std::vector<PageMenuItem>& items) {
    std::vector<NumberedMenuItem> out;
    // Parent 0 makes the top-level items children of the root.
    number_into(items, 0, out);
    return out;
}

}  // namespace quelt::detail
