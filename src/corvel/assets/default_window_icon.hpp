#pragma once
// The product's 32 x 32 icon, used for native surfaces. Any thread may call.
#include "quelt/rgba_image.hpp"

namespace corvel {

// Refers to the 4096 pixel bytes built into the program; nothing is copied.
quelt::RgbaImage default_window_icon();

}  // namespace corvel
