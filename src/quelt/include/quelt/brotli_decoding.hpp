#pragma once
// One-shot brotli (RFC 7932) decompression. Any thread may call.
#include <cstdint>
#include <span>
#include <vector>

#include "quelt/error.hpp"

namespace corvel {

// The whole stream's content; a truncated, corrupt or over-long stream gives an error.
[[nodiscard]] quelt::Result<std::vector<std::uint8_t>> decompress_brotli(
    std::span<const std::uint8_t> stream);

}  // namespace corvel
