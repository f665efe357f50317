/*
 * Scans a device directory for entries named renderD followed by a decimal number and builds the
 * path of the lowest one, falling back to number 128 when none parses.
 */
#include "process/drm_render_node.hpp"

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace quelt {

namespace {

inline constexpr std::string_view kRenderNodePrefix = "renderD";
// The kernel numbers render nodes from here.
inline constexpr unsigned kFirstRenderNode = 128;

std::optional<unsigned> render_node_number(std::string_view name) {
    if (!name.starts_with(kRenderNodePrefix)) return std::nullopt;
    name.remove_prefix(kRenderNodePrefix.size());
    unsigned number = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
    // Rejects "renderD" alone, a sign, trailing text such as "renderD128x", and numbers too large
    // for unsigned.
    if (error != std::errc() || end != name.data() + name.size() || name.empty()) return std::nullopt;
    return number;
}

}  // namespace

std::string drm_render_node(const std::filesystem::path& device_dir) {
    std::optional<unsigned> lowest;
    std::error_code error;
    // An unreadable directory or a failed step ends the scan quietly, keeping whatever was found
    // so far.
    for (std::filesystem::directory_iterator it(device_dir, error), end; !error && it != end;
         it.increment(error)) {
        const auto number = render_node_number(it->path().filename().native());
        if (number && (!lowest || *number < *lowest)) lowest = number;
    }
    return (device_dir / (std::string(kRenderNodePrefix) + std::to_string(lowest.value_or(kFirstRenderNode))))
        .string();
}

}  // namespace quelt
