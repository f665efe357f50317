#pragma once
// Bytes the build embeds into the program (generated from loading-dist/ and icons/32x32.png).
#include <cstddef>
#include <cstdint>

namespace corvel::generated {

// loading-dist/index.html as a brotli stream (22-bit window).
extern const std::uint8_t loading_page_br[];
extern const std::size_t loading_page_br_size;

// icons/32x32.png as RGBA: 32 x 32 pixels, 8 bits a channel, alpha not premultiplied, rows from the top.
extern const std::uint8_t window_icon_rgba[32 * 32 * 4];
extern const std::size_t window_icon_rgba_size;

}  // namespace corvel::generated
