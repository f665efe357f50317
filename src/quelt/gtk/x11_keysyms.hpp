#pragma once
// The X keysym of each key of the accelerator key table. Any thread.
#include <X11/X.h>

#include <string_view>

namespace quelt::detail {

// NoSymbol for a code value outside the table.
KeySym keysym_for_code(std::string_view code);

}  // namespace quelt::detail
