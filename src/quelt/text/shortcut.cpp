/*
 * Builds a shortcut label by putting each set modifier before the key in a fixed order, Super,
 * Control, Alt then Shift, each followed by a plus.
 */
#include "quelt/shortcut.hpp"

namespace quelt {

std::string describe_shortcut(const Shortcut& shortcut) {
    std::string out;
    if (shortcut.modifiers & kModifierSuper) out += "Super+";
    if (shortcut.modifiers & kModifierControl) out += "Control+";
    if (shortcut.modifiers & kModifierAlt) out += "Alt+";
    if (shortcut.modifiers & kModifierShift) out += "Shift+";
    return out + shortcut.key;
}

}  // namespace quelt
