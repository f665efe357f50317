#pragma once
// A picture as RGBA bytes: 8 bits a channel, alpha not premultiplied, pixel after pixel along a row, rows
// from the top. Plain value; any thread may use it.
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

namespace corvel {

struct RgbaImage {
    // Either constant bytes of the program, referenced in place, or a buffer the image owns.
    std::variant<std::span<const std::uint8_t>, std::vector<std::uint8_t>> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    std::span<const std::uint8_t> bytes() const {
        if (const auto* view = std::get_if<std::span<const std::uint8_t>>(&pixels)) return *view;
        return std::get<std::vector<std::uint8_t>>(pixels);
    }
};

}  // namespace corvel
