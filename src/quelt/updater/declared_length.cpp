/*
 * Parses a declared length as decimal digits with an optional leading plus, rejecting empty text,
 * any other character and any value past the 64-bit maximum.
 */
#include <limits>

#include "quelt/http_fetch.hpp"

namespace quelt::updater {

std::optional<std::uint64_t> parse_declared_length(std::string_view value) {
    if (value.starts_with('+')) value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    std::uint64_t n = 0;
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Refuses before n * 10 + digit could wrap.
        if (n > (max - digit) / 10) return std::nullopt;
        n = n * 10 + digit;
    }
    return n;
}

}  // namespace quelt::updater
