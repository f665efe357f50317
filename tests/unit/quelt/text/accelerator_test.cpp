#include "quelt/accelerator.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

namespace {

using quelt::kModifierAlt;
using quelt::kModifierControl;
using quelt::kModifierShift;
using quelt::kModifierSuper;
using quelt::parse_accelerator;
using quelt::Shortcut;

std::set<std::string> uievents_codes() {
    std::ifstream in(CORVEL_UIEVENTS_CODE);
    EXPECT_TRUE(in) << CORVEL_UIEVENTS_CODE;
    std::set<std::string> codes;
    for (const auto& entry : nlohmann::json::parse(in)) codes.insert(entry.at("code").get<std::string>());
    return codes;
}

TEST(AcceleratorKeyTable, Has193NamesFor117KeysEachAUiEventsCodeValue) {
    auto names = quelt::accelerator_key_names();
    EXPECT_EQ(names.size(), 193u);
    std::set<std::string> distinct_names, codes;
    for (const auto& entry : names) {
        EXPECT_TRUE(distinct_names.insert(std::string(entry.name)).second) << entry.name;
        codes.insert(std::string(entry.code));
        for (char c : entry.name) EXPECT_FALSE(c >= 'a' && c <= 'z') << entry.name;
    }
    EXPECT_EQ(codes.size(), 117u);

    auto known = uievents_codes();
    std::set<std::string> outside;
    for (const auto& code : codes) {
        bool function_key =
            code.size() >= 2 && code[0] == 'F' && std::isdigit(static_cast<unsigned char>(code[1]));
        if (!known.contains(code) && !(function_key && std::stoi(code.substr(1)) >= 13)) outside.insert(code);
    }
    // F13 to F24 follow the "F" + number rule; these two media keys come from the accelerator format alone.
    EXPECT_EQ(outside, (std::set<std::string>{"MediaPause", "MediaPlay"}));
}

TEST(AcceleratorKeyTable, EveryNameReadsAloneInAnyCaseAndAfterAModifier) {
    for (const auto& entry : quelt::accelerator_key_names()) {
        std::string lower(entry.name);
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const std::string& text : {std::string(entry.name), lower, "Alt+" + lower}) {
            auto read = parse_accelerator(text);
            ASSERT_TRUE(read) << text;
            EXPECT_EQ(read->key, entry.code) << text;
        }
        // The code value itself, as the specification spells it, is always one of the names.
        auto by_code = parse_accelerator(std::string(entry.code));
        ASSERT_TRUE(by_code) << entry.code;
        EXPECT_EQ(by_code->key, entry.code);
    }
}

struct Valid {
    const char* text;
    std::uint32_t modifiers;
    const char* key;
};

TEST(ParseAccelerator, ReadsModifiersAndOneKey) {
    const Valid cases[] = {
        {"Ctrl \t+  Shift +\u3000Space", kModifierControl | kModifierShift, "Space"},
        {"ctrl+shift+a", kModifierControl | kModifierShift, "KeyA"},
        {"Ctrl+Shift+KeyA", kModifierControl | kModifierShift, "KeyA"},
        {"CTRL+SHIFT+A", kModifierControl | kModifierShift, "KeyA"},
        {"Ctrl+Ctrl+K", kModifierControl, "KeyK"},
        {"CmdOrCtrl+K", kModifierSuper, "KeyK"},
        {"command+k", kModifierSuper, "KeyK"},
        {"CommandOrControl+Option+Super+Shift+F24", kModifierSuper | kModifierAlt | kModifierShift, "F24"},
        {"cmd+CMDORCONTROL+commandorctrl+Alt+esc", kModifierSuper | kModifierAlt, "Escape"},
        {"Control+`", kModifierControl, "Backquote"},
        {"Shift+\\", kModifierShift, "Backslash"},
        {"Alt+-", kModifierAlt, "Minus"},
        {"Alt+numplus", kModifierAlt, "NumpadAdd"},
        {"Super+MediaTrackPrev", kModifierSuper, "MediaTrackPrevious"},
        {"F13", 0, "F13"},
        {"up", 0, "ArrowUp"},
        {"PauseBreak", 0, "Pause"},
        {"'", 0, "Quote"},
        {"0", 0, "Digit0"},
        {"num0", 0, "Numpad0"},
        // The Unicode upper-case mapping, not an ASCII one: the long s, the dotless i and the st ligature.
        {"\u017Fhift+k", kModifierShift, "KeyK"},
        {"\u0131", 0, "KeyI"},
        {"Media\uFB06op", 0, "MediaStop"},
        // Unicode white space around pieces (no-break space, line separator, ideographic space).
        {"\u00A0Alt\u2028+\u3000\u0085F1\u00A0", kModifierAlt, "F1"},
    };
    for (const auto& c : cases) {
        auto read = parse_accelerator(c.text);
        ASSERT_TRUE(read) << c.text << ": " << read.error().message;
        EXPECT_EQ(*read, (Shortcut{c.modifiers, c.key})) << c.text;
    }
}

TEST(ParseAccelerator, RefusesEverythingElse) {
    const char* cases[] = {
        "Shift",           // a modifier name alone
        "Ctrl+Shift",      // modifiers without a key
        "A+B",             // two keys
        "K+Ctrl",          // the key before a modifier
        "Ctrl++K",         // an empty piece
        "+K",              //   before a leading "+"
        "K+",              //   after a trailing "+"
        "+",               //   both
        "Ctrl+ +K",        //   blank
        "Ctrl+Plus",       // no such key name
        "Control-K",       // another separator
        "Ctrl+Page Up",    // white space inside a name
        "Ctrl+ShiftLeft",  // a modifier key is no key
        "Ctrl+F25",
        "Ctrl+Num",
        " K",            // one piece is not trimmed: the caller trims the whole text
        "Ctrl+\u212A",   // the Kelvin sign is upper case already, not the letter K
        "\u00DF",        // sharp s maps to SS, which is no name
        "Ctrl+K\u0301",  // a combining mark after the name
        "Ctrl+\x01K",
        "Ctrl+\xff",          // not UTF-8
        "Ctrl+\xef\xbc\xab",  // the full-width K
        "Ctrl+Esc+Esc",
    };
    for (const char* text : cases) EXPECT_FALSE(parse_accelerator(text)) << text;
    EXPECT_FALSE(parse_accelerator(std::string("Ctrl+\0K", 7)));
    EXPECT_FALSE(parse_accelerator(std::string(1 << 20, 'A') + "+K"));
    EXPECT_FALSE(parse_accelerator(std::string(1 << 20, '+')));
}

TEST(ParseAccelerator, ErrorsSayWhichPieceWasNotUnderstood) {
    EXPECT_EQ(parse_accelerator("Ctrl+Plus").error().message,
              "accelerator piece \"Plus\" is neither a modifier nor a key name");
    EXPECT_EQ(parse_accelerator("Ctrl+Shift").error().message, "accelerator has no key");
    EXPECT_EQ(parse_accelerator("Ctrl++K").error().message, "accelerator has an empty piece");
}

}  // namespace
