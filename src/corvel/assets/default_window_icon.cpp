#include "assets/default_window_icon.hpp"

#include "assets/embedded_bytes.hpp"

namespace corvel {

RgbaImage default_window_icon() {
    return RgbaImage{
        std::span<const std::uint8_t>(generated::window_icon_rgba, generated::window_icon_rgba_size), 32, 32};
}

}  // namespace corvel
