#pragma once
// The images pages make ("plugin:image|…"), kept as resources, and the readers of their arguments. The
// readers are pure (any thread); they measure a list before reading it, so an oversized one costs nothing.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>
#include <vector>

#include "components/resource_table.hpp"
#include "quelt/error.hpp"
#include "quelt/rgba_image.hpp"

namespace quelt::detail {

inline constexpr std::uint32_t kMaxImageSide = 4096;
// An encoded image ("from_bytes", "from_path"): at most this many bytes.
inline constexpr std::size_t kMaxEncodedImageBytes = 16 * 1024 * 1024;

struct PageImage : Resource {
    RgbaImage image;
    explicit PageImage(RgbaImage i) : image(std::move(i)) {}
    std::string_view kind() const override { return "an image"; }
};

enum class ImageFormat { unknown, png, jpeg };
// By the file's first bytes.
ImageFormat image_format(std::span<const std::uint8_t> bytes);

// "width" or "height": a whole number from 1 to kMaxImageSide.
[[nodiscard]] Result<std::uint32_t> read_image_side(const nlohmann::json& args, std::string_view command,
                                                    std::string_view key);
// An array of exactly `count` numbers from 0 to 255 (`count` of 0: any length up to `max`).
[[nodiscard]] Result<std::vector<std::uint8_t>> read_byte_array(const nlohmann::json& args,
                                                                std::string_view command,
                                                                std::string_view key, std::size_t count,
                                                                std::size_t max);
// "new" {"rgba", "width", "height"}: the image, its pixels owned.
[[nodiscard]] Result<RgbaImage> read_rgba_image(const nlohmann::json& args, std::string_view command);

// The page's view of an image: its bytes as an array, its size as {"width", "height"}.
nlohmann::json image_rgba_json(const RgbaImage& image);
nlohmann::json image_size_json(const RgbaImage& image);

}  // namespace quelt::detail
