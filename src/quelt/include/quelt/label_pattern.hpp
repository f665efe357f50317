#pragma once
// Wildcard patterns over window and web-view labels: "*" any run of characters, "?" any one character,
// "[...]" a class ("[!...]" or "[^...]" negated, "a-z" ranges), "\" escapes the next character. Matching is
// byte-wise and case-sensitive. A pattern is compiled once and matched often; any thread may call both.
#include <string>
#include <string_view>

#include "quelt/error.hpp"

namespace quelt {

class LabelPattern {
public:
    // Fails on an unterminated class or a trailing escape.
    [[nodiscard]] static Result<LabelPattern> compile(std::string_view text);

    bool matches(std::string_view label) const;
    const std::string& text() const { return text_; }
    // True when the pattern holds no wildcard, so it matches exactly one label.
    bool is_plain() const { return plain_; }

private:
    std::string text_;
    std::string literal_;  // the unescaped label when plain_
    bool plain_ = true;
};

}  // namespace quelt
