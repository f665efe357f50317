/*
 * Matches labels against shell-style patterns with '*', '?', bracket classes and backslash
 * escapes. compile runs check_syntax first, so glob and match_class can rely on every escape
 * having a following character and every class having a closing ']'. A pattern with no wildcard or
 * class is stored unescaped and compared exactly. Any other pattern keeps its text and is matched
 * by glob on each call.
 */
#include "quelt/label_pattern.hpp"

namespace quelt {
namespace {

// Matches one class starting after '[' at p; returns the position after ']' and whether c is in the class.
std::size_t match_class(std::string_view pat, std::size_t p, unsigned char c, bool& in) {
    // Example: for "[!a-c]" and c = 'd', found stays false and negate is true, so in becomes true.
    bool negate = p < pat.size() && (pat[p] == '!' || pat[p] == '^');
    if (negate) ++p;
    bool found = false;
    bool first = true;
    // first lets a ']' right after '[' or after the negation mark count as a member, so "[]a]"
    // matches ']'.
    while (p < pat.size() && (pat[p] != ']' || first)) {
        first = false;
        unsigned char lo = static_cast<unsigned char>(pat[p]);
        if (lo == '\\' && p + 1 < pat.size()) lo = static_cast<unsigned char>(pat[++p]);
        unsigned char hi = lo;
        // A '-' just before ']' is no range and becomes a plain member, so "[a-]" holds 'a' and
        // '-'.
        if (p + 2 < pat.size() && pat[p + 1] == '-' && pat[p + 2] != ']') {
            p += 2;
            hi = static_cast<unsigned char>(pat[p]);
            if (hi == '\\' && p + 1 < pat.size()) hi = static_cast<unsigned char>(pat[++p]);
        }
        if (lo <= c && c <= hi) found = true;
        ++p;
    }
    in = found != negate;
    return p + 1;  // past ']'; compile() has checked that it exists
}

// Checks the syntax; returns an error text or empty.
std::string check_syntax(std::string_view pat, bool& plain) {
    plain = true;
    for (std::size_t p = 0; p < pat.size(); ++p) {
        char ch = pat[p];
        if (ch == '\\') {
            if (p + 1 >= pat.size()) return "trailing escape";
            ++p;
        } else if (ch == '*' || ch == '?') {
            plain = false;
        } else if (ch == '[') {
            plain = false;
            std::size_t q = p + 1;
            if (q < pat.size() && (pat[q] == '!' || pat[q] == '^')) ++q;
            if (q < pat.size() && pat[q] == ']') ++q;  // a leading ']' is a member
            while (q < pat.size() && pat[q] != ']') {
                if (pat[q] == '\\') ++q;
                ++q;
            }
            if (q >= pat.size()) return "unterminated character class";
            p = q;
        }
    }
    return {};
}

// Backtracks to the last '*' only: star_p and star_i record where it was met, and on a mismatch
// the star takes one more character and matching resumes after it. Example: "a*c" against "abc"
// fails 'c' against 'b', retries from i = 2, then matches 'c' and returns true.
bool glob(std::string_view pat, std::string_view s) {
    std::size_t p = 0, i = 0;
    std::size_t star_p = std::string_view::npos, star_i = 0;
    while (i < s.size()) {
        bool advanced = false;
        if (p < pat.size()) {
            char ch = pat[p];
            unsigned char c = static_cast<unsigned char>(s[i]);
            if (ch == '*') {
                star_p = ++p;
                star_i = i;
                continue;
            }
            if (ch == '?') {
                ++p, ++i;
                advanced = true;
            } else if (ch == '[') {
                bool in = false;
                std::size_t next = match_class(pat, p + 1, c, in);
                if (in) {
                    p = next, ++i;
                    advanced = true;
                }
            } else {
                // check_syntax has ensured that a character follows each backslash, so pat[p + 1]
                // is in range.
                if (ch == '\\') ch = pat[p + 1];
                if (static_cast<unsigned char>(ch) == c) {
                    p += pat[p] == '\\' ? 2 : 1;
                    ++i;
                    advanced = true;
                }
            }
        }
        if (advanced) continue;
        if (star_p == std::string_view::npos) return false;
        p = star_p;
        i = ++star_i;
    }
    while (p < pat.size() && pat[p] == '*') ++p;
    return p == pat.size();
}

}  // namespace

Result<LabelPattern> LabelPattern::compile(std::string_view text) {
    LabelPattern pattern;
    std::string error = check_syntax(text, pattern.plain_);
    if (!error.empty()) return fail("label pattern \"" + std::string(text) + "\": " + error);
    pattern.text_ = std::string(text);
    // Example: "a\*b" stays plain because the escape hides the '*', and literal_ becomes "a*b",
    // which matches only that exact label.
    if (pattern.plain_)
        for (std::size_t p = 0; p < text.size(); ++p)
            pattern.literal_.push_back(text[p] == '\\' ? text[++p] : text[p]);
    return pattern;
}

bool LabelPattern::matches(std::string_view label) const {
    if (plain_) return label == literal_;
    return glob(text_, label);
}

}  // namespace quelt
