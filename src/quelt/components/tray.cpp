// The toolkit-free half of the tray component: menu items and menus, the registry of built trays, and the
// conversions the StatusNotifierItem side needs.
#include "quelt/tray.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <set>

namespace quelt {

namespace {

// Every tray built, by id. Kept in the application's state store, so it lives as long as the application.
struct TrayRegistry {
    // Held by each registry function for the whole of its map operation.
    std::mutex mutex;
    // std::less<> lets find take a std::string_view without building a std::string.
    std::map<std::string, TrayIcon, std::less<>> trays;
};

std::shared_ptr<TrayRegistry> registry(const AppHandle& app) {
    if (auto found = app.try_state<TrayRegistry>()) return found;
    // Two first users may race here; the store keeps the first and both then read it back.
    (void)app.manage(std::make_shared<TrayRegistry>());
    return app.try_state<TrayRegistry>();
}

// Lowers ASCII letters only ('A' + 32 is 'a'); every other byte, UTF-8 included, passes unchanged.
std::string lower_ascii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return out;
}

// Matches a modifier name without regard to case and answers its canonical form: "CmdOrCtrl" and
// "ctrl" both give "Control", "Option" gives "Alt", "Meta" gives "Super". Any other name is not a
// modifier.
std::optional<std::string_view> modifier_key(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> names{{
        {"ctrl", "Control"},
        {"control", "Control"},
        {"cmdorctrl", "Control"},
        {"commandorcontrol", "Control"},
        {"alt", "Alt"},
        {"option", "Alt"},
        {"shift", "Shift"},
        {"super", "Super"},
        {"meta", "Super"},
        {"cmd", "Super"},
        {"command", "Super"},
    }};
    const std::string lowered = lower_ascii(name);
    for (const auto& [from, to] : names)
        if (lowered == from) return to;
    return std::nullopt;
}

}  // namespace

[[nodiscard]] Result<MenuItem> make_menu_item(std::string id, std::string text, bool enabled,
                                              std::optional<std::string> accelerator) {
    // The accelerator is only checked here; the item keeps the text as written, not the canonical
    // keys.
    if (id.empty()) return fail("a menu item needs an id");
    if (accelerator && !detail::accelerator_keys(*accelerator))
        return fail("menu item " + id + ": accelerator \"" + *accelerator +
                    "\" is not modifiers and one key");
    return MenuItem{std::move(id), std::move(text), enabled, std::move(accelerator)};
}

[[nodiscard]] Result<Menu> make_menu(std::vector<MenuItem> items) {
    // The set holds views into the ids in `items` and is used only before `items` is moved into
    // the Menu. A duplicate id refuses the whole menu; an empty list is taken.
    std::set<std::string_view> seen;
    for (const auto& item : items)
        if (!seen.insert(item.id).second) return fail("two menu items have the id " + item.id);
    return Menu{std::move(items)};
}

std::optional<TrayIcon> remove_tray(const AppHandle& app, std::string_view id) {
    auto trays = registry(app);
    std::lock_guard lock(trays->mutex);
    auto it = trays->trays.find(id);
    if (it == trays->trays.end()) return std::nullopt;
    // The tray is moved out under the lock, so leaving the registry and being answered happen in
    // one step.
    TrayIcon removed = std::move(it->second);
    trays->trays.erase(it);
    return removed;
}

std::optional<TrayIcon> tray_by_id(const AppHandle& app, std::string_view id) {
    auto trays = registry(app);
    std::lock_guard lock(trays->mutex);
    auto it = trays->trays.find(id);
    if (it == trays->trays.end()) return std::nullopt;
    return it->second;
}

namespace detail {

bool register_tray(const AppHandle& app, const TrayIcon& tray) {
    auto trays = registry(app);
    std::lock_guard lock(trays->mutex);
    // try_emplace leaves an existing tray in place, so a tray whose id is taken is refused with
    // false.
    return trays->trays.try_emplace(tray.id(), tray).second;
}

std::optional<std::vector<std::uint8_t>> argb32_pixmap(const RgbaImage& icon) {
    if (icon.pixels == nullptr || icon.width == 0 || icon.height == 0 || icon.width > kMaxTrayIconSide ||
        icon.height > kMaxTrayIconSide)
        return std::nullopt;
    // Width and height are multiplied in std::size_t.
    const std::size_t count = std::size_t{icon.width} * icon.height;
    std::vector<std::uint8_t> out(count * 4);
    // Each pixel's four bytes are rotated from R, G, B, A to A, R, G, B: RGBA 10, 20, 30, 255
    // becomes 255, 10, 20, 30.
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* rgba = icon.pixels + i * 4;
        std::uint8_t* argb = out.data() + i * 4;
        argb[0] = rgba[3];
        argb[1] = rgba[0];
        argb[2] = rgba[1];
        argb[3] = rgba[2];
    }
    return out;
}

std::string dbusmenu_label(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Each underscore is doubled, since dbusmenu reads a single one as a mnemonic marker:
        // "Save_As" is sent as "Save__As".
        out += c;
        if (c == '_') out += '_';
    }
    return out;
}

std::optional<std::vector<std::string>> accelerator_keys(std::string_view accelerator) {
    // Splits on '+'. Every part but the last must be a modifier and is stored by its canonical
    // name; the last part is the key, kept as written. "cmdorctrl+Shift+S" gives Control, Shift,
    // S; "Ctrl+Alt" gives nullopt.
    std::vector<std::string> keys;
    std::size_t start = 0;
    while (true) {
        const std::size_t plus = accelerator.find('+', start);
        const std::string_view part =
            accelerator.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
        // An empty part refuses the whole accelerator. It comes from an empty string or from a
        // leading, doubled or trailing '+', as in "Ctrl+".
        if (part.empty()) return std::nullopt;
        if (plus == std::string_view::npos) {
            if (modifier_key(part)) return std::nullopt;  // the last part must be the key
            keys.emplace_back(part);
            return keys;
        }
        auto modifier = modifier_key(part);
        if (!modifier) return std::nullopt;
        keys.emplace_back(*modifier);
        start = plus + 1;
    }
}

}  // namespace detail

}  // namespace quelt
