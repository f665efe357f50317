// Arbitrary text through the accelerator reader; a shortcut it reads must name a key of the table, and its
// written form must read back to the same shortcut.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quelt/accelerator.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto shortcut = quelt::parse_accelerator(text);
    if (!shortcut) return 0;
    bool known = false;
    for (const auto& entry : quelt::accelerator_key_names()) known = known || entry.code == shortcut->key;
    if (!known || shortcut->modifiers > 0xF) std::abort();
    auto again = quelt::parse_accelerator(quelt::describe_shortcut(*shortcut));
    if (!again || *again != *shortcut) std::abort();
    return 0;
}
