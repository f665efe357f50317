#pragma once
// What the window and web-view command tables share: the window a call acts on, and how positions, sizes
// and monitors are answered to the pages.
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "quelt/command.hpp"
#include "quelt/geometry.hpp"
#include "quelt/window.hpp"

namespace quelt::detail {

// The calling window, or the one a non-empty "label" argument names. Throws "window not found".
Window target_window(const CommandCall& call);

nlohmann::json position_json(PhysicalPosition p);
nlohmann::json size_json(PhysicalSize s);
nlohmann::json monitor_json(const Monitor& m);

// A window operation's outcome as the page's answer; a failure throws its text.
template <class T>
nlohmann::json unwrap(const Result<T>& r) {
    if (!r) throw std::runtime_error(r.error().message);
    if constexpr (std::is_same_v<T, void>)
        return nlohmann::json();
    else if constexpr (std::is_same_v<T, PhysicalPosition>)
        return position_json(*r);
    else if constexpr (std::is_same_v<T, PhysicalSize>)
        return size_json(*r);
    else if constexpr (std::is_same_v<T, std::optional<Monitor>>)
        return *r ? monitor_json(**r) : nlohmann::json();
    else if constexpr (std::is_same_v<T, std::vector<Monitor>>) {
        auto out = nlohmann::json::array();
        for (const auto& m : *r) out.push_back(monitor_json(m));
        return out;
    } else if constexpr (std::is_same_v<T, Theme>)
        return *r == Theme::dark ? "dark" : "light";
    else
        return *r;
}

}  // namespace quelt::detail
