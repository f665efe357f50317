#pragma once
// A global shortcut: a set of modifier keys and one key, the key named by its KeyboardEvent code value
// ("KeyA", "Escape", "F13"). Two shortcuts are the same when both parts are equal, however they were spelled.
#include <cstdint>
#include <string>

namespace quelt {

enum ShortcutModifier : std::uint32_t {
    kModifierShift = 1u << 0,
    kModifierControl = 1u << 1,
    kModifierAlt = 1u << 2,
    kModifierSuper = 1u << 3,
};

struct Shortcut {
    std::uint32_t modifiers = 0;  // ShortcutModifier bits
    std::string key;              // a code value of the accelerator key table

    friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

enum class ShortcutState { Pressed, Released };

// "Control+Shift+KeyK": for messages. Pure.
std::string describe_shortcut(const Shortcut& shortcut);

}  // namespace quelt
