#pragma once
// The per-run key that guards the command transport. Pure.
#include <string>
#include <string_view>

#include "quelt/error.hpp"

namespace quelt::detail {

// 32 random bytes from the kernel (getrandom), as 64 lowercase hex digits.
[[nodiscard]] Result<std::string> make_call_key();
// Compares without an early exit, so timing does not tell how much of a guess was right.
bool keys_equal(std::string_view a, std::string_view b);

}  // namespace quelt::detail
