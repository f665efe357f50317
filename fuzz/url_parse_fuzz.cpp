// Arbitrary text through the URL parser; a parsed URL must serialise to text that parses back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quelt/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto nul = input.find('\0');
    std::string_view text = input.substr(0, nul);
    std::optional<quelt::Url> base;
    if (nul != std::string_view::npos)
        if (auto b = quelt::parse_url(input.substr(nul + 1))) base = *b;
    auto url = quelt::parse_url(text, base ? &*base : nullptr);
    if (!url) return 0;
    std::string href = url->href();
    auto again = quelt::parse_url(href);
    if (!again || again->href() != href) std::abort();
    url->origin();
    quelt::is_absolute_url(text);
    return 0;
}
