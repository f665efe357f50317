#pragma once
// URL Pattern's pattern-string machinery: the tokenizer, the parser into parts, and the two generators (the
// regular expression and the normalised pattern text). Works on code points. Pure; any thread.
#include <functional>
#include <string>
#include <vector>

#include "quelt/error.hpp"

namespace quelt::url_pattern_detail {

enum class TokenType {
    open,
    close,
    regexp,
    name,
    character,
    escaped_char,
    other_modifier,
    asterisk,
    end,
    invalid_char
};

struct Token {
    TokenType type;
    std::size_t index;  // code-point index of the token in the input
    std::u32string value;
};

enum class TokenizePolicy { strict, lenient };

[[nodiscard]] Result<std::vector<Token>> tokenize(const std::u32string& input, TokenizePolicy policy);

enum class PartType { fixed_text, regexp, segment_wildcard, full_wildcard };
enum class PartModifier { none, optional, zero_or_more, one_or_more };

struct Part {
    PartType type;
    std::u32string value;
    PartModifier modifier;
    std::u32string name;
    std::u32string prefix;
    std::u32string suffix;
};

struct PatternOptions {
    std::u32string delimiter;  // empty or one code point
    std::u32string prefix;     // empty or one code point
    bool ignore_case = false;
};

using EncodingCallback = std::function<Result<std::u32string>(const std::u32string&)>;

[[nodiscard]] Result<std::vector<Part>> parse_pattern_string(const std::u32string& input,
                                                             const PatternOptions& options,
                                                             const EncodingCallback& encode);

struct GeneratedRegexp {
    std::u32string pattern;
    std::vector<std::u32string> names;
};
GeneratedRegexp generate_regexp(const std::vector<Part>& parts, const PatternOptions& options);
std::u32string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options);

std::u32string escape_pattern_string(const std::u32string& input);
bool is_valid_name_code_point(char32_t c, bool first);

}  // namespace quelt::url_pattern_detail
