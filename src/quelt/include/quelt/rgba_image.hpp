#pragma once
// A picture as RGBA bytes: 8 bits a channel, alpha not premultiplied, pixel after pixel along a row, rows
// from the top. Plain value; any thread may use it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace quelt {

// The pixels of a constant of the program are referenced, never copied: they must outlive every copy of the
// image. An image made at run time (decoded, or given by a page) owns its pixels instead, shared by its
// copies (`owned`).
struct RgbaImage {
    const std::uint8_t* pixels = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> owned = nullptr;

    std::span<const std::uint8_t> bytes() const {
        if (pixels == nullptr) return {};
        return {pixels, std::size_t{width} * height * 4};
    }

    // An image that owns `rgba`, which must hold width * height * 4 bytes.
    static RgbaImage owning(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
        auto storage = std::make_shared<const std::vector<std::uint8_t>>(std::move(rgba));
        return RgbaImage{storage->data(), width, height, storage};
    }
};

}  // namespace quelt
