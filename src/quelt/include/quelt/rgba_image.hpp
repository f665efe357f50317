#pragma once
// A picture as RGBA bytes: 8 bits a channel, alpha not premultiplied, pixel after pixel along a row, rows
// from the top. Plain value; any thread may use it.
#include <cstddef>
#include <cstdint>
#include <span>

namespace quelt {

// The pixels are referenced, never copied: they must outlive every copy of the image (a constant of the
// program).
struct RgbaImage {
    const std::uint8_t* pixels = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    std::span<const std::uint8_t> bytes() const {
        if (pixels == nullptr) return {};
        return {pixels, std::size_t{width} * height * 4};
    }
};

}  // namespace quelt
