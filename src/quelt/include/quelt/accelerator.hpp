#pragma once
// Accelerator text: modifier names and one key name joined by "+", the key last, in any letter case
// ("CmdOrCtrl+Shift+K", "ctrl + space", "F13"). Names are compared after the Unicode upper-case mapping.
// Pure; any thread.
#include <cstddef>
#include <span>
#include <string_view>

#include "quelt/error.hpp"
#include "quelt/shortcut.hpp"

namespace quelt {

// One accepted key name (upper case) and the key's code value.
struct AcceleratorKeyName {
    std::string_view name;
    std::string_view code;
};

// The 193 key names of the 117 keys, each key under its code value in upper case and its aliases.
std::span<const AcceleratorKeyName> accelerator_key_names();

// Longer accelerator text is refused before any piece of it is looked at: the longest sensible one, every
// modifier and the longest key name, is under 60 bytes.
inline constexpr std::size_t kMaxAcceleratorBytes = 256;

// Reads accelerator text that has no white space at either end and is not empty. A single piece must be a
// key name; with a "+", each piece is trimmed of Unicode white space and must be non-empty, modifiers come
// first (repeats allowed) and exactly one key ends the text. The error says which piece was not understood.
[[nodiscard]] Result<Shortcut> parse_accelerator(std::string_view text);

}  // namespace quelt
