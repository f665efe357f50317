/*
 * Turns accelerator text such as "Ctrl+Shift+A" into a Shortcut that holds OR-ed modifier bits and
 * one key code. The text is split at each '+', and every piece is trimmed and mapped to ASCII
 * upper case. Each piece is then matched against the modifier names first and the key table
 * second. The table's names are each code in upper case plus its aliases, all pointing at that
 * code; it is built once, on first use, and is also served read-only through
 * accelerator_key_names.
 */
#include "quelt/accelerator.hpp"

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "quelt/unicode.hpp"

namespace quelt {

namespace {

// The full upper-case mapping of `text` when all of it maps to ASCII, else nothing. Every name is ASCII, so a
// text with any other upper-case image cannot match one; besides ASCII only these ten code points map into
// ASCII (the long s, the dotless i, sharp s and the Latin ligatures, by SpecialCasing).
std::optional<std::string> ascii_upper_case(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Each code point below 0x80 is kept, with a–z raised to A–Z. The first unlisted code point
    // outside ASCII makes the whole text unmatchable, so nothing is returned.
    for (char32_t c : to_u32(text)) {
        if (c < 0x80) {
            out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
            continue;
        }
        switch (c) {
            case 0x00DF:
                out += "SS";
                break;
            case 0x0131:
                out += "I";
                break;
            case 0x017F:
                out += "S";
                break;
            case 0xFB00:
                out += "FF";
                break;
            case 0xFB01:
                out += "FI";
                break;
            case 0xFB02:
                out += "FL";
                break;
            case 0xFB03:
                out += "FFI";
                break;
            case 0xFB04:
                out += "FFL";
                break;
            case 0xFB05:
            case 0xFB06:
                out += "ST";
                break;
            default:
                return std::nullopt;
        }
    }
    return out;
}

// Takes an already upper-cased piece. Every Cmd, Command and CmdOrCtrl spelling sets the super
// bit, not the control bit.
std::optional<std::uint32_t> modifier_named(std::string_view upper) {
    if (upper == "SHIFT") return kModifierShift;
    if (upper == "CONTROL" || upper == "CTRL") return kModifierControl;
    if (upper == "ALT" || upper == "OPTION") return kModifierAlt;
    for (std::string_view name :
         {"SUPER", "CMD", "COMMAND", "CMDORCTRL", "CMDORCONTROL", "COMMANDORCTRL", "COMMANDORCONTROL"})
        if (upper == name) return kModifierSuper;
    return std::nullopt;
}

// Holds every key name the parser accepts. Each entry of names pairs a name with its canonical
// code, and both are views into strings owned by text.
struct KeyTable {
    std::deque<std::string> text;  // a deque keeps the views below valid while it grows
    std::vector<AcceleratorKeyName> names;

    // Registers code under its ASCII upper-cased form and under each alias exactly as given.
    // Lookups compare against upper-cased input, so an alias must already be written in upper case
    // to be found. Example: add("KeyA", {"A"}) stores "KEYA" and "A", both leading to "KeyA".
    void add(std::string code, std::vector<std::string> aliases) {
        std::string upper = code;
        for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        std::string_view code_view = text.emplace_back(std::move(code));
        names.push_back({text.emplace_back(std::move(upper)), code_view});
        for (auto& alias : aliases) names.push_back({text.emplace_back(std::move(alias)), code_view});
    }
};

KeyTable make_key_table() {
    KeyTable t;
    for (char c = 'A'; c <= 'Z'; ++c) t.add(std::string("Key") + c, {std::string(1, c)});
    for (char c = '0'; c <= '9'; ++c) t.add(std::string("Digit") + c, {std::string(1, c)});
    t.add("Backquote", {"`"});
    t.add("Backslash", {"\\"});
    t.add("BracketLeft", {"["});
    t.add("BracketRight", {"]"});
    t.add("Comma", {","});
    t.add("Equal", {"="});
    t.add("Minus", {"-"});
    t.add("Period", {"."});
    t.add("Quote", {"'"});
    t.add("Semicolon", {";"});
    t.add("Slash", {"/"});
    for (const char* code : {"Backspace", "CapsLock", "Enter", "Space", "Tab", "Delete", "Insert", "Home",
                             "End", "PageUp", "PageDown"})
        t.add(code, {});
    t.add("ArrowUp", {"UP"});
    t.add("ArrowDown", {"DOWN"});
    t.add("ArrowLeft", {"LEFT"});
    t.add("ArrowRight", {"RIGHT"});
    t.add("Escape", {"ESC"});
    t.add("PrintScreen", {});
    t.add("ScrollLock", {});
    t.add("Pause", {"PAUSEBREAK"});
    for (int n = 1; n <= 24; ++n) t.add("F" + std::to_string(n), {});
    t.add("NumLock", {});
    for (char c = '0'; c <= '9'; ++c) t.add(std::string("Numpad") + c, {std::string("NUM") + c});
    t.add("NumpadAdd", {"NUMADD", "NUMPADPLUS", "NUMPLUS"});
    // The alias starts as "NUMDecimal" and is raised to "NUMDECIMAL" here, because add keeps
    // aliases as given.
    for (const char* op : {"Decimal", "Divide", "Enter", "Equal", "Multiply", "Subtract"}) {
        std::string alias = std::string("NUM") + op;
        for (char& c : alias) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        t.add(std::string("Numpad") + op, {alias});
    }
    t.add("AudioVolumeUp", {"VOLUMEUP"});
    t.add("AudioVolumeDown", {"VOLUMEDOWN"});
    t.add("AudioVolumeMute", {"VOLUMEMUTE"});
    for (const char* code : {"MediaPlay", "MediaPause", "MediaPlayPause", "MediaStop", "MediaTrackNext"})
        t.add(code, {});
    t.add("MediaTrackPrevious", {"MEDIATRACKPREV"});
    return t;
}

const KeyTable& key_table() {
    // Built on the first call; C++ runs the initialization of a function-local static once, even
    // when several threads call at the same time.
    static const KeyTable table = make_key_table();
    return table;
}

std::optional<std::string_view> key_named(std::string_view upper) {
    for (const auto& entry : key_table().names)
        if (entry.name == upper) return entry.code;
    return std::nullopt;
}

std::unexpected<Error> not_understood(std::string_view piece, std::string_view what) {
    return fail("accelerator piece \"" + std::string(piece) + "\" is " + std::string(what));
}

}  // namespace

std::span<const AcceleratorKeyName> accelerator_key_names() { return key_table().names; }

[[nodiscard]] Result<Shortcut> parse_accelerator(std::string_view text) {
    if (text.size() > kMaxAcceleratorBytes)
        return fail("accelerator is longer than " + std::to_string(kMaxAcceleratorBytes) + " bytes");
    // Without a '+', the whole text must be a key name. A lone modifier such as "Ctrl" is
    // rejected, and surrounding white space is not trimmed on this path.
    if (text.find('+') == std::string_view::npos) {
        auto upper = ascii_upper_case(text);
        auto key = upper ? key_named(*upper) : std::nullopt;
        if (!key) return not_understood(text, "not a key name");
        return Shortcut{0, std::string(*key)};
    }
    Shortcut out;
    bool have_key = false;
    std::size_t start = 0;
    while (true) {
        std::size_t plus = text.find('+', start);
        // For the last piece plus is npos, so the length wraps to a huge value and substr stops at
        // the end of the text.
        std::string_view piece = trim_white_space(text.substr(start, plus - start));
        // Catches a leading, trailing or doubled '+', as in "Ctrl+" or "Ctrl++A"; a '+' key
        // therefore cannot be written.
        if (piece.empty()) return fail("accelerator has an empty piece");
        // Reached only when another piece follows the key, so "A+Ctrl" fails on "Ctrl", and a
        // second key fails the same way.
        if (have_key) return not_understood(piece, "after the key, which must come last");
        auto upper = ascii_upper_case(piece);
        // Modifier names are tried before key names. A repeated modifier is harmless, since its
        // bit is simply OR-ed in again.
        if (auto modifier = upper ? modifier_named(*upper) : std::nullopt) {
            out.modifiers |= *modifier;
        } else if (auto key = upper ? key_named(*upper) : std::nullopt) {
            out.key = std::string(*key);
            have_key = true;
        } else {
            return not_understood(piece, "neither a modifier nor a key name");
        }
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    // Reached for text made only of modifiers, such as "Ctrl+Shift".
    if (!have_key) return fail("accelerator has no key");
    return out;
}

}  // namespace quelt
