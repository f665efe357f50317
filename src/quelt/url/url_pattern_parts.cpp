/*
 * Converts URL Pattern text into a list of parts, then turns those parts back into a regexp source
 * or a pattern string. tokenize scans code points into tokens, and parse_pattern_string walks them
 * with Parser to build Part values, passing fixed text through the encode callback.
 * generate_regexp emits an anchored regexp plus the group names. generate_pattern_string rebuilds
 * pattern text and adds braces, escapes or explicit groups where the plain form would be read back
 * differently. PatternOptions supplies the delimiter that bounds segment wildcards and the single
 * prefix character a part may absorb.
 */
#include "url/url_pattern_parts.hpp"

#include <algorithm>

namespace quelt::url_pattern_detail {
namespace {

// add_part compares regexp values against this so that "(.*)" is stored as a full_wildcard part
// rather than a regexp part.
const std::u32string full_wildcard = U".*";

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Puts a backslash before each regexp metacharacter and '/' so the text matches literally; "a.b/"
// becomes "a\.b\/".
std::u32string escape_regexp(const std::u32string& input) {
    std::u32string out;
    for (char32_t c : input) {
        if (std::u32string_view(U".+*?^${}()[]|/\\").find(c) != std::u32string_view::npos)
            out.push_back(U'\\');
        out.push_back(c);
    }
    return out;
}

// Lazy run of one or more code points other than the delimiter; delimiter "/" gives "[^\/]+?". An
// empty delimiter would give "[^]+?", which generate_regexp replaces.
std::u32string segment_wildcard(const PatternOptions& options) {
    return U"[^" + escape_regexp(options.delimiter) + U"]+?";
}

// none maps to empty text, so callers can append the result without checking.
std::u32string modifier_text(PartModifier m) {
    switch (m) {
        case PartModifier::optional:
            return U"?";
        case PartModifier::zero_or_more:
            return U"*";
        case PartModifier::one_or_more:
            return U"+";
        case PartModifier::none:
            break;
    }
    return U"";
}

// index is where the current token starts and next_index is one past code_point. input is held by
// reference, so the string must outlive the scan.
struct Tokenizer {
    const std::u32string& input;
    TokenizePolicy policy;
    std::vector<Token> tokens;
    std::size_t index = 0;
    std::size_t next_index = 0;
    char32_t code_point = 0;

    // No bounds check; every caller first makes sure next_index is inside input.
    void next() { code_point = input[next_index++]; }
    void seek_and_next(std::size_t i) {
        next_index = i;
        next();
    }
    // The token records its start index and the chosen substring, then index jumps to
    // next_position. That can lie past the value's end: escapes drop the backslash and regexps
    // drop the parentheses.
    void add(TokenType type, std::size_t next_position, std::size_t value_position,
             std::size_t value_length) {
        tokens.push_back(Token{type, index, input.substr(value_position, value_length)});
        index = next_position;
    }
    void add_default_length(TokenType type, std::size_t next_position, std::size_t value_position) {
        add(type, next_position, value_position, next_position - value_position);
    }
    void add_default(TokenType type) { add_default_length(type, next_index, index); }
    // Strict policy fails at the current token's start. Lenient policy records the span
    // value_position..next_position as an invalid_char token and resumes scanning at
    // next_position.
    [[nodiscard]] Result<void> error(std::size_t next_position, std::size_t value_position) {
        if (policy == TokenizePolicy::strict)
            return fail("invalid pattern at position " + std::to_string(index));
        add_default_length(TokenType::invalid_char, next_position, value_position);
        return {};
    }
};

// pending_fixed gathers adjacent literal text so it becomes one fixed_text part.
// segment_wildcard_regexp is computed once so regexp groups can be compared against it.
// next_numeric_name numbers unnamed groups from 0.
struct Parser {
    std::vector<Token> tokens;
    const PatternOptions& options;
    const EncodingCallback& encode;
    std::u32string segment_wildcard_regexp;
    std::vector<Part> parts;
    std::u32string pending_fixed;
    std::size_t index = 0;
    std::size_t next_numeric_name = 0;

    // The returned pointer stays valid because tokens is never resized during parsing.
    const Token* try_consume(TokenType type) {
        if (index >= tokens.size() || tokens[index].type != type) return nullptr;
        return &tokens[index++];
    }
    const Token* try_consume_modifier() {
        if (auto t = try_consume(TokenType::other_modifier)) return t;
        return try_consume(TokenType::asterisk);
    }
    // An asterisk counts as a wildcard only when no name precedes it. After ":id" it is left for
    // try_consume_modifier, so ":id*" is a named segment with zero_or_more.
    const Token* try_consume_regexp_or_wildcard(const Token* name) {
        const Token* t = try_consume(TokenType::regexp);
        if (!name && !t) t = try_consume(TokenType::asterisk);
        return t;
    }
    // Collects the literal text inside a "{...}" group; escaped characters contribute only the
    // character itself.
    std::u32string consume_text() {
        std::u32string out;
        for (;;) {
            const Token* t = try_consume(TokenType::character);
            if (!t) t = try_consume(TokenType::escaped_char);
            if (!t) break;
            out += t->value;
        }
        return out;
    }
    // Encodes the pending text and emits it as one fixed_text part. If encoding fails, the pending
    // text is kept and the error is passed up.
    [[nodiscard]] Result<void> maybe_add_pending() {
        if (pending_fixed.empty()) return {};
        auto encoded = encode(pending_fixed);
        if (!encoded) return std::unexpected(encoded.error());
        pending_fixed.clear();
        parts.push_back(Part{PartType::fixed_text, std::move(*encoded), PartModifier::none, U"", U"", U""});
        return {};
    }
    [[nodiscard]] Result<void> add_part(std::u32string prefix, const Token* name_token,
                                        const Token* regexp_or_wildcard, std::u32string suffix,
                                        const Token* modifier_token) {
        PartModifier modifier = PartModifier::none;
        if (modifier_token) {
            if (modifier_token->value == U"?")
                modifier = PartModifier::optional;
            else if (modifier_token->value == U"*")
                modifier = PartModifier::zero_or_more;
            else if (modifier_token->value == U"+")
                modifier = PartModifier::one_or_more;
        }
        // A brace group with only text and no modifier, such as "{abc}", merges into the
        // surrounding literal text.
        if (!name_token && !regexp_or_wildcard && modifier == PartModifier::none) {
            pending_fixed += prefix;
            return {};
        }
        // Flushed first so earlier literal text keeps its position before the new part.
        if (auto r = maybe_add_pending(); !r) return r;
        // A text-only group with a modifier, such as "{abc}?", becomes its own fixed_text part
        // carrying the modifier; "{}?" adds nothing.
        if (!name_token && !regexp_or_wildcard) {
            if (prefix.empty()) return {};
            auto encoded = encode(prefix);
            if (!encoded) return std::unexpected(encoded.error());
            parts.push_back(Part{PartType::fixed_text, std::move(*encoded), modifier, U"", U"", U""});
            return {};
        }
        std::u32string regexp_value;
        if (!regexp_or_wildcard)
            regexp_value = segment_wildcard_regexp;
        else if (regexp_or_wildcard->type == TokenType::asterisk)
            regexp_value = full_wildcard;
        else
            regexp_value = regexp_or_wildcard->value;
        PartType type = PartType::regexp;
        // Normalises explicit spellings: "(.*)" is stored as full_wildcard, and a regexp equal to
        // the segment wildcard as segment_wildcard, each with an empty value.
        if (regexp_value == segment_wildcard_regexp) {
            type = PartType::segment_wildcard;
            regexp_value.clear();
        } else if (regexp_value == full_wildcard) {
            type = PartType::full_wildcard;
            regexp_value.clear();
        }
        // Unnamed groups get "0", "1", and so on. User names cannot start with a digit, so these
        // never clash with them.
        std::u32string name;
        if (name_token) {
            name = name_token->value;
        } else {
            std::string n = std::to_string(next_numeric_name++);
            name.assign(n.begin(), n.end());
        }
        // Linear scan of the parts so far; a repeated name anywhere in the pattern fails.
        for (const Part& p : parts)
            if (p.name == name && !name.empty()) return fail("duplicate group name in pattern");
        auto encoded_prefix = encode(prefix);
        if (!encoded_prefix) return std::unexpected(encoded_prefix.error());
        auto encoded_suffix = encode(suffix);
        if (!encoded_suffix) return std::unexpected(encoded_suffix.error());
        parts.push_back(Part{type, std::move(regexp_value), modifier, std::move(name),
                             std::move(*encoded_prefix), std::move(*encoded_suffix)});
        return {};
    }
};

}  // namespace

// Applies the identifier test to code points at or above 0x80 by excluding a few fixed ranges,
// while ASCII gets letters, '$', '_' and, after the first position, digits.
bool is_valid_name_code_point(char32_t c, bool first) {
    // ASCII follows the identifier rules exactly; beyond ASCII every code point outside the common symbol
    // blocks counts as a letter, which is close enough for the labels patterns use.
    if (c >= 0x80) {
        // Accepted only after the first code point of a name.
        if (c == 0x200C || c == 0x200D) return !first;
        bool symbol = (c >= 0x2190 && c <= 0x2BFF && c != 0x2118) || (c >= 0x1F000 && c <= 0x1FAFF) ||
                      (c >= 0x3000 && c <= 0x303F) || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF ||
                      (c >= 0xFFF0 && c <= 0xFFFF);
        return !symbol;
    }
    if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || c == U'$' || c == U'_') return true;
    return !first && is_ascii_digit(c);
}

// Each loop pass reads the code point at index and emits exactly one token (or an error), moving
// index past it. The list always ends with an end token.
[[nodiscard]] Result<std::vector<Token>> tokenize(const std::u32string& input, TokenizePolicy policy) {
    Tokenizer t{input, policy, {}};
    while (t.index < input.size()) {
        t.seek_and_next(t.index);
        char32_t c = t.code_point;
        if (c == U'*') {
            t.add_default(TokenType::asterisk);
            continue;
        }
        if (c == U'+' || c == U'?') {
            t.add_default(TokenType::other_modifier);
            continue;
        }
        // A trailing backslash has nothing to escape and is an error. Otherwise the escaped
        // character becomes an escaped_char token without the backslash.
        if (c == U'\\') {
            if (t.index == input.size() - 1) {
                if (auto r = t.error(t.next_index, t.index); !r) return std::unexpected(r.error());
                continue;
            }
            std::size_t escaped_index = t.next_index;
            t.next();
            t.add_default_length(TokenType::escaped_char, t.next_index, escaped_index);
            continue;
        }
        if (c == U'{') {
            t.add_default(TokenType::open);
            continue;
        }
        if (c == U'}') {
            t.add_default(TokenType::close);
            continue;
        }
        // The name is scanned from the code point after ':'. A bare ':' is an error, and the colon
        // is left out of the token value.
        if (c == U':') {
            std::size_t name_position = t.next_index;
            std::size_t name_start = name_position;
            while (name_position < input.size()) {
                t.seek_and_next(name_position);
                if (!is_valid_name_code_point(t.code_point, name_position == name_start)) break;
                name_position = t.next_index;
            }
            if (name_position <= name_start) {
                if (auto r = t.error(name_start, t.index); !r) return std::unexpected(r.error());
                continue;
            }
            t.add_default_length(TokenType::name, name_position, name_start);
            continue;
        }
        // Scans a parenthesised regexp while tracking nesting depth. Escapes are copied through
        // with their backslash, and the first ')' at depth zero ends the group.
        if (c == U'(') {
            std::size_t depth = 1;
            std::size_t regexp_position = t.next_index;
            std::size_t regexp_start = regexp_position;
            bool error = false;
            while (regexp_position < input.size()) {
                t.seek_and_next(regexp_position);
                char32_t rc = t.code_point;
                // Non-ASCII code points, and '?' right after the opening parenthesis, are
                // rejected, so "(?x)" at the top level fails.
                if (rc >= 0x80 || (regexp_position == regexp_start && rc == U'?')) {
                    error = true;
                } else if (rc == U'\\') {
                    if (regexp_position == input.size() - 1) {
                        error = true;
                    } else {
                        t.next();
                        if (t.code_point >= 0x80)
                            error = true;
                        else {
                            regexp_position = t.next_index;
                            continue;
                        }
                    }
                } else if (rc == U')') {
                    if (--depth == 0) {
                        regexp_position = t.next_index;
                        break;
                    }
                } else if (rc == U'(') {
                    // A nested '(' must be followed by '?'. next_index is restored so that '?' is
                    // scanned on the next pass as ordinary text.
                    ++depth;
                    if (regexp_position == input.size() - 1) {
                        error = true;
                    } else {
                        std::size_t temporary = t.next_index;
                        t.next();
                        if (t.code_point != U'?')
                            error = true;
                        else
                            t.next_index = temporary;
                    }
                }
                if (error) break;
                regexp_position = t.next_index;
            }
            if (error) {
                if (auto r = t.error(regexp_start, t.index); !r) return std::unexpected(r.error());
                continue;
            }
            // Input ran out before the group closed.
            if (depth != 0) {
                if (auto r = t.error(regexp_start, t.index); !r) return std::unexpected(r.error());
                continue;
            }
            // The closing ')' is excluded. For "(ab)" at 0, regexp_start is 1 and regexp_position
            // is 4, so the length is 2 and the value is "ab".
            std::size_t regexp_length = regexp_position - regexp_start - 1;
            if (regexp_length == 0) {
                if (auto r = t.error(regexp_start, t.index); !r) return std::unexpected(r.error());
                continue;
            }
            t.add(TokenType::regexp, regexp_position, regexp_start, regexp_length);
            continue;
        }
        t.add_default(TokenType::character);
    }
    // Zero-length end token at input.size(); parse_pattern_string stops once it consumes it.
    t.add_default_length(TokenType::end, t.index, t.index);
    return std::move(t.tokens);
}

[[nodiscard]] Result<std::vector<Part>> parse_pattern_string(const std::u32string& input,
                                                             const PatternOptions& options,
                                                             const EncodingCallback& encode) {
    // Always strict: any malformed token fails the whole parse.
    auto tokens = tokenize(input, TokenizePolicy::strict);
    if (!tokens) return std::unexpected(tokens.error());
    Parser p{std::move(*tokens), options, encode, segment_wildcard(options), {}, {}};
    while (p.index < p.tokens.size()) {
        // The order matters: one plain character, then a name, then a regexp or wildcard; together
        // they form a part like "/:id" or "/(\d+)".
        const Token* char_token = p.try_consume(TokenType::character);
        const Token* name_token = p.try_consume(TokenType::name);
        const Token* regexp_or_wildcard = p.try_consume_regexp_or_wildcard(name_token);
        if (name_token || regexp_or_wildcard) {
            std::u32string prefix = char_token ? char_token->value : U"";
            // Only a character equal to options.prefix becomes the part's prefix. With prefix "/",
            // "a:id" puts "a" into fixed text and leaves the part without a prefix.
            if (!prefix.empty() && prefix != options.prefix) {
                p.pending_fixed += prefix;
                prefix.clear();
            }
            if (auto r = p.maybe_add_pending(); !r) return std::unexpected(r.error());
            const Token* modifier = p.try_consume_modifier();
            if (auto r = p.add_part(prefix, name_token, regexp_or_wildcard, U"", modifier); !r)
                return std::unexpected(r.error());
            continue;
        }
        // A lone character or escaped character with no following name or regexp is literal text.
        const Token* fixed = char_token;
        if (!fixed) fixed = p.try_consume(TokenType::escaped_char);
        if (fixed) {
            p.pending_fixed += fixed->value;
            continue;
        }
        // "{prefix :name (regexp) suffix}modifier": every piece inside the braces is optional, but
        // the closing brace is required.
        if (p.try_consume(TokenType::open)) {
            std::u32string prefix = p.consume_text();
            const Token* name = p.try_consume(TokenType::name);
            const Token* rw = p.try_consume_regexp_or_wildcard(name);
            std::u32string suffix = p.consume_text();
            if (!p.try_consume(TokenType::close)) return fail("pattern group without its closing '}'");
            const Token* modifier = p.try_consume_modifier();
            if (auto r = p.add_part(prefix, name, rw, suffix, modifier); !r)
                return std::unexpected(r.error());
            continue;
        }
        // Anything else, such as a stray '}', a modifier with nothing before it or an
        // invalid_char, fails unless it is the end token.
        if (auto r = p.maybe_add_pending(); !r) return std::unexpected(r.error());
        if (!p.try_consume(TokenType::end)) return fail("unexpected token in pattern");
    }
    return std::move(p.parts);
}

// Fixed text is escaped into literal matches, and each other part adds one capturing group whose
// name is pushed to names in the same order.
GeneratedRegexp generate_regexp(const std::vector<Part>& parts, const PatternOptions& options) {
    GeneratedRegexp out{U"^", {}};
    for (const Part& part : parts) {
        std::u32string mod = modifier_text(part.modifier);
        if (part.type == PartType::fixed_text) {
            if (part.modifier == PartModifier::none)
                out.pattern += escape_regexp(part.value);
            else
                out.pattern += U"(?:" + escape_regexp(part.value) + U")" + mod;
            continue;
        }
        out.names.push_back(part.name);
        std::u32string value = part.value;
        // JavaScript's "[^]" (any code point) has no RE2 spelling; "(?s:.)" is the same set.
        if (part.type == PartType::segment_wildcard)
            value = options.delimiter.empty() ? U"(?s:.)+?" : segment_wildcard(options);
        else if (part.type == PartType::full_wildcard)
            value = full_wildcard;
        // Optional and none need only the modifier after the group; repeating modifiers need the
        // separator-aware form below.
        bool simple = part.modifier == PartModifier::none || part.modifier == PartModifier::optional;
        if (part.prefix.empty() && part.suffix.empty()) {
            // Without prefix or suffix, a repeated part is wrapped so one capture spans all
            // repetitions; "+" gives "((?:v)+)".
            if (simple)
                out.pattern += U"(" + value + U")" + mod;
            else
                out.pattern += U"((?:" + value + U")" + mod + U")";
            continue;
        }
        std::u32string prefix = escape_regexp(part.prefix), suffix = escape_regexp(part.suffix);
        if (simple) {
            out.pattern += U"(?:" + prefix + U"(" + value + U")" + suffix + U")" + mod;
            continue;
        }
        // Repetitions are joined by suffix then prefix inside a single capture. For "/:id+" with
        // delimiter "/" this yields "(?:\/((?:[^\/]+?)(?:\/(?:[^\/]+?))*))", which captures "a/b"
        // from "/a/b".
        out.pattern += U"(?:" + prefix + U"((?:" + value + U")(?:" + suffix + prefix + U"(?:" + value +
                       U"))*)" + suffix + U")";
        // zero_or_more makes the whole prefixed group optional.
        if (part.modifier == PartModifier::zero_or_more) out.pattern += U"?";
    }
    out.pattern += U"$";
    return out;
}

// Escapes the characters the pattern tokenizer treats as syntax, so literal text reparses as
// literal text.
std::u32string escape_pattern_string(const std::u32string& input) {
    std::u32string out;
    for (char32_t c : input) {
        if (std::u32string_view(U"+*?:{}()\\").find(c) != std::u32string_view::npos) out.push_back(U'\\');
        out.push_back(c);
    }
    return out;
}

// The output is built one part at a time. Each part looks at its neighbours to decide whether
// plain text would merge with them on reparse.
std::u32string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options) {
    std::u32string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const Part& part = parts[i];
        const Part* previous = i > 0 ? &parts[i - 1] : nullptr;
        const Part* next = i + 1 < parts.size() ? &parts[i + 1] : nullptr;
        if (part.type == PartType::fixed_text) {
            if (part.modifier == PartModifier::none)
                out += escape_pattern_string(part.value);
            else
                out += U"{" + escape_pattern_string(part.value) + U"}" + modifier_text(part.modifier);
            continue;
        }
        // Digit-led names were assigned automatically and are not written back.
        bool custom_name = !part.name.empty() && !is_ascii_digit(part.name[0]);
        // A suffix, or a prefix other than options.prefix, can only be written inside braces.
        bool needs_grouping = !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
        // A named segment followed directly by text that starts with a name character, or by an
        // unnamed group, would merge with it. With fixed text "x" after ":id" the output is
        // "{:id}x".
        if (!needs_grouping && custom_name && part.type == PartType::segment_wildcard &&
            part.modifier == PartModifier::none && next && next->prefix.empty() && next->suffix.empty()) {
            if (next->type == PartType::fixed_text)
                needs_grouping = !next->value.empty() && is_valid_name_code_point(next->value[0], false);
            else
                needs_grouping = !next->name.empty() && is_ascii_digit(next->name[0]);
        }
        // If the preceding fixed text ends with the prefix character, a part without a prefix
        // would absorb it on reparse. So fixed "/" then ":id" is written as "/{:id}".
        if (!needs_grouping && part.prefix.empty() && previous && previous->type == PartType::fixed_text &&
            !previous->value.empty() && !options.prefix.empty() &&
            previous->value.back() == options.prefix[0])
            needs_grouping = true;
        if (needs_grouping) out += U"{";
        out += escape_pattern_string(part.prefix);
        if (custom_name) out += U":" + part.name;
        if (part.type == PartType::regexp) {
            out += U"(" + part.value + U")";
        } else if (part.type == PartType::segment_wildcard && !custom_name) {
            out += U"(" + segment_wildcard(options) + U")";
        } else if (part.type == PartType::full_wildcard) {
            // A bare "*" is used only where it cannot be read as a modifier of the preceding part.
            // Otherwise, for example after an unmodified named part, "(.*)" is written.
            if (!custom_name &&
                (!previous || previous->type == PartType::fixed_text ||
                 previous->modifier != PartModifier::none || needs_grouping || !part.prefix.empty()))
                out += U"*";
            else
                out += U"(" + full_wildcard + U")";
        }
        // The backslash stops a suffix starting with a name character from extending the name;
        // suffix "x" after ":id" gives ":id\x".
        if (part.type == PartType::segment_wildcard && custom_name && !part.suffix.empty() &&
            is_valid_name_code_point(part.suffix[0], false))
            out += U"\\";
        out += escape_pattern_string(part.suffix);
        if (needs_grouping) out += U"}";
        out += modifier_text(part.modifier);
    }
    return out;
}

}  // namespace quelt::url_pattern_detail
