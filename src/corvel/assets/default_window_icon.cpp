/*
 * Wraps the built-in icon pixel bytes as a 32 x 32 image.
 */
#include "assets/default_window_icon.hpp"

#include "assets/embedded_bytes.hpp"

namespace corvel {

quelt::RgbaImage default_window_icon() { return quelt::RgbaImage{generated::window_icon_rgba, 32, 32}; }

}  // namespace corvel
