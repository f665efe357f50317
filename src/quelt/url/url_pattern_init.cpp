/*
 * Turns URL Pattern constructor strings into init records and canonicalises single component
 * values. parse_constructor_string tokenises leniently and walks a state machine over the tokens.
 * rewind moves back to the current component's first token so a new state can re-read it, and
 * change_state stores the finished component's text and fills in components that were skipped.
 * process_init merges in base URL parts and then either keeps pattern text or canonicalises each
 * value. Each canonicaliser runs the URL parser from the matching state override on a dummy URL
 * and reads back the serialised component.
 */
#include "url/url_pattern_init.hpp"

#include <array>

#include "quelt/unicode.hpp"
#include "url/url_host.hpp"
#include "url/url_parser.hpp"
#include "url/url_pattern_parts.hpp"

namespace quelt::url_pattern_detail {
namespace {

using url_detail::EncodeSet;

// An empty protocol falls back to "https", so hostnames are then parsed by special-scheme rules.
Url dummy_url(std::string_view protocol) {
    Url url;
    UrlParser::set_scheme(url, protocol.empty() ? std::string("https") : std::string(protocol));
    return url;
}

// Converts to UTF-32 and back because escape_pattern_string works on UTF-32 strings.
std::string escape_pattern(std::string_view s) { return to_utf8(escape_pattern_string(to_u32(s))); }

// The constructor-string parser's state machine.
enum class State {
    init,
    protocol,
    authority,
    username,
    password,
    hostname,
    port,
    pathname,
    search,
    hash,
    done
};

// component_start is the first token of the component being read. token_increment is set to 1 each
// loop and to 0 by rewind and change_state, so the loop does not step past a token that was just
// jumped to. group_depth counts open "{" tokens, so delimiters inside a group change no state.
// ipv6_depth counts brackets, so a ':' inside "[...]" is not read as the port separator.
struct ConstructorParser {
    std::u32string input;
    std::vector<Token> tokens;
    UrlPatternInit result;
    std::size_t component_start = 0;
    std::size_t token_index = 0;
    std::size_t token_increment = 1;
    std::size_t group_depth = 0;
    std::size_t ipv6_depth = 0;
    bool protocol_special = false;
    State state = State::init;

    // Out-of-range indexes return the last token, which the loop treats as the end. This relies on
    // the token list never being empty.
    const Token& safe_token(std::size_t i) const { return i < tokens.size() ? tokens[i] : tokens.back(); }
    // Only a plain, escaped or invalid character of exactly that value counts. A name, regexp,
    // wildcard or modifier token never does.
    bool is_non_special_char(std::size_t i, char32_t value) const {
        const Token& t = safe_token(i);
        if (t.value.size() != 1 || t.value[0] != value) return false;
        return t.type == TokenType::character || t.type == TokenType::escaped_char ||
               t.type == TokenType::invalid_char;
    }
    // A "?" starts the search unless it follows a name, a regexp, a close or an asterisk, where it
    // is a modifier. For example, in "/a?b" the "?" after "a" starts the search, while in "/:id?"
    // it makes ":id" optional.
    bool is_search_prefix() const {
        if (is_non_special_char(token_index, U'?')) return true;
        if (tokens[token_index].value != U"?") return false;
        if (token_index == 0) return true;
        TokenType prev = safe_token(token_index - 1).type;
        return !(prev == TokenType::name || prev == TokenType::regexp || prev == TokenType::close ||
                 prev == TokenType::asterisk);
    }
    // The text runs from the start of the component's first token up to, but not including, the
    // current token, so the delimiter is left out.
    std::string component_string() const {
        std::size_t start = safe_token(component_start).index;
        std::size_t end = tokens[token_index].index;
        return to_utf8(input.substr(start, end - start));
    }
    // After a rewind the loop adds 0, so the next iteration re-reads the component from its first
    // token under the new state.
    void rewind() {
        token_index = component_start;
        token_increment = 0;
    }
    void rewind_and_set(State s) {
        rewind();
        state = s;
    }
    std::optional<std::string>* slot(State s) {
        switch (s) {
            case State::protocol:
                return &result.protocol;
            case State::username:
                return &result.username;
            case State::password:
                return &result.password;
            case State::hostname:
                return &result.hostname;
            case State::port:
                return &result.port;
            case State::pathname:
                return &result.pathname;
            case State::search:
                return &result.search;
            case State::hash:
                return &result.hash;
            default:
                return nullptr;
        }
    }
    // This saves the finished component's text; init, authority and done have no slot. skip is how
    // many delimiter tokens to jump, such as 1 for ":" or 3 for "://".
    void change_state(State next, std::size_t skip) {
        if (auto* s = slot(state)) *s = component_string();
        if (state != State::init && next != State::done) {
            auto in = [](State s, std::initializer_list<State> set) {
                for (State x : set)
                    if (x == s) return true;
                return false;
            };
            // Jumping from before the hostname to port, pathname, search or hash sets the hostname
            // to "", so it must be empty rather than a wildcard.
            if (in(state, {State::protocol, State::authority, State::username, State::password}) &&
                in(next, {State::port, State::pathname, State::search, State::hash}) && !result.hostname)
                result.hostname = "";
            if (in(state, {State::protocol, State::authority, State::username, State::password,
                           State::hostname, State::port}) &&
                in(next, {State::search, State::hash}) && !result.pathname)
                result.pathname = protocol_special ? "/" : "";
            // A skipped search becomes "" when the string jumps straight to the hash.
            if (in(state, {State::protocol, State::authority, State::username, State::password,
                           State::hostname, State::port, State::pathname}) &&
                next == State::hash && !result.search)
                result.search = "";
        }
        state = next;
        token_index += skip;
        component_start = token_index;
        token_increment = 0;
    }
};

}  // namespace

// The protocol text is compiled on its own as a pattern and probed with each special scheme. Text
// that does not compile counts as non-special. For example, "http{s}?" matches "http".
bool protocol_matches_special_scheme(std::string_view protocol_pattern) {
    auto pattern =
        UrlPattern::compile(UrlPatternInit{std::string(protocol_pattern), {}, {}, {}, {}, {}, {}, {}, {}});
    if (!pattern) return false;
    for (std::string_view scheme : {"http", "https", "ws", "wss", "ftp", "file"}) {
        UrlPatternInit probe;
        probe.protocol = std::string(scheme);
        if (pattern->exec(probe)) return true;
    }
    return false;
}

// The lenient tokeniser lets characters that cannot be tokenised through as invalid characters
// rather than failing.
[[nodiscard]] Result<UrlPatternInit> parse_constructor_string(std::string_view text) {
    ConstructorParser p;
    p.input = to_u32(text);
    auto tokens = tokenize(p.input, TokenizePolicy::lenient);
    if (!tokens) return std::unexpected(tokens.error());
    p.tokens = std::move(*tokens);
    while (p.token_index < p.tokens.size()) {
        p.token_increment = 1;
        // At the end in init state no ':' was found, so the whole string is relative. It is
        // re-read from the start as a pathname, or as a search or hash when it begins with "?" or
        // "#". For example, "/foo" becomes the pathname and "#x" the hash.
        if (p.tokens[p.token_index].type == TokenType::end) {
            if (p.state == State::init) {
                p.rewind();
                if (p.is_non_special_char(p.token_index, U'#'))
                    p.change_state(State::hash, 1);
                else if (p.is_search_prefix())
                    p.change_state(State::search, 1);
                else
                    p.change_state(State::pathname, 0);
                p.token_index += p.token_increment;
                continue;
            }
            if (p.state == State::authority) {
                p.rewind_and_set(State::hostname);
                p.token_index += p.token_increment;
                continue;
            }
            p.change_state(State::done, 0);
            break;
        }
        // Everything from an open token to its matching close is skipped. The close token itself
        // falls through to the state switch.
        if (p.tokens[p.token_index].type == TokenType::open) {
            ++p.group_depth;
            p.token_index += p.token_increment;
            continue;
        }
        if (p.group_depth > 0) {
            if (p.tokens[p.token_index].type == TokenType::close) {
                --p.group_depth;
            } else {
                p.token_index += p.token_increment;
                continue;
            }
        }
        const std::size_t i = p.token_index;
        switch (p.state) {
            case State::init:
                // The parser rewinds instead of advancing, so the protocol state re-reads from the
                // start and stores the text before the ':'.
                if (p.is_non_special_char(i, U':')) p.rewind_and_set(State::protocol);
                break;
            case State::protocol:
                if (p.is_non_special_char(i, U':')) {
                    p.protocol_special = protocol_matches_special_scheme(p.component_string());
                    State next = State::pathname;
                    std::size_t skip = 1;
                    // "//" after the ':' leads to the authority, skipping all three tokens. A
                    // special protocol without "//", as in "https:a.com", also goes to the
                    // authority, skipping only the ':'.
                    if (p.is_non_special_char(i + 1, U'/') && p.is_non_special_char(i + 2, U'/')) {
                        next = State::authority;
                        skip = 3;
                    } else if (p.protocol_special) {
                        next = State::authority;
                    }
                    p.change_state(next, skip);
                }
                break;
            case State::authority:
                // An '@' means user info was present, so the parser rewinds to read the same text
                // as the username. A '/', '?' or '#' ends the authority, which is re-read as the
                // hostname.
                if (p.is_non_special_char(i, U'@'))
                    p.rewind_and_set(State::username);
                else if (p.is_non_special_char(i, U'/') || p.is_search_prefix() ||
                         p.is_non_special_char(i, U'#'))
                    p.rewind_and_set(State::hostname);
                break;
            case State::username:
                if (p.is_non_special_char(i, U':'))
                    p.change_state(State::password, 1);
                else if (p.is_non_special_char(i, U'@'))
                    p.change_state(State::hostname, 1);
                break;
            case State::password:
                if (p.is_non_special_char(i, U'@')) p.change_state(State::hostname, 1);
                break;
            case State::hostname:
                // Brackets are counted, and an unmatched ']' never drives the count below zero.
                if (p.is_non_special_char(i, U'['))
                    ++p.ipv6_depth;
                else if (p.is_non_special_char(i, U']')) {
                    if (p.ipv6_depth) --p.ipv6_depth;
                } else if (p.is_non_special_char(i, U':') && p.ipv6_depth == 0)
                    p.change_state(State::port, 1);
                else if (p.is_non_special_char(i, U'/'))
                    p.change_state(State::pathname, 0);
                else if (p.is_search_prefix())
                    p.change_state(State::search, 1);
                else if (p.is_non_special_char(i, U'#'))
                    p.change_state(State::hash, 1);
                break;
            case State::port:
                if (p.is_non_special_char(i, U'/'))
                    p.change_state(State::pathname, 0);
                else if (p.is_search_prefix())
                    p.change_state(State::search, 1);
                else if (p.is_non_special_char(i, U'#'))
                    p.change_state(State::hash, 1);
                break;
            case State::pathname:
                if (p.is_search_prefix())
                    p.change_state(State::search, 1);
                else if (p.is_non_special_char(i, U'#'))
                    p.change_state(State::hash, 1);
                break;
            case State::search:
                if (p.is_non_special_char(i, U'#')) p.change_state(State::hash, 1);
                break;
            case State::hash:
            case State::done:
                break;
        }
        p.token_index += p.token_increment;
    }
    // A hostname with no port gets port "", so only an empty port matches instead of the "*" that
    // compile would fill in.
    if (p.result.hostname && !p.result.port) p.result.port = "";
    return p.result;
}

// The first character must be a letter, and later ones may also be digits, '+', '-' or '.'. For
// example, "HTTP+X" gives "http+x", "1a" fails, and "" gives "".
[[nodiscard]] Result<std::string> canonicalize_protocol(std::string_view value) {
    // What the URL parser's scheme state accepts and how it lower-cases, without its rule that a setter may
    // not turn a special scheme into a non-special one (which does not apply to a pattern's own text).
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool ok = alpha || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!ok) return fail("invalid protocol \"" + std::string(value) + "\"");
        out.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return out;
}

[[nodiscard]] Result<std::string> canonicalize_username(std::string_view value) {
    return url_detail::percent_encode(value, EncodeSet::userinfo);
}

[[nodiscard]] Result<std::string> canonicalize_password(std::string_view value) {
    return url_detail::percent_encode(value, EncodeSet::userinfo);
}

// Parsing runs from the hostname state on a dummy URL with the given protocol, or "https" when it
// is empty. The parser's error is replaced by one that names the value.
[[nodiscard]] Result<std::string> canonicalize_hostname(std::string_view value, std::string_view protocol) {
    if (value.empty()) return std::string();
    Url url = dummy_url(protocol);
    if (auto r = UrlParser::parse_into(url, value, UrlState::hostname); !r)
        return fail("invalid hostname \"" + std::string(value) + "\"");
    return UrlParser::serialized_host(url);
}

// Only hex digits, '[', ']' and ':' are accepted, and 'A' to 'F' are lower-cased. For example,
// "[::AB]" gives "[::ab]" and "[::g]" fails.
[[nodiscard]] Result<std::string> canonicalize_ipv6_hostname(std::string_view value) {
    std::string out;
    for (char c : value) {
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != '[' && c != ']' && c != ':')
            return fail("invalid IPv6 hostname \"" + std::string(value) + "\"");
        out.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return out;
}

// The scheme is set only when a protocol is given, and the port is then read back from the URL
// after parsing from the port state.
[[nodiscard]] Result<std::string> canonicalize_port(std::string_view value, std::string_view protocol) {
    if (value.empty()) return std::string();
    Url url;
    if (!protocol.empty()) UrlParser::set_scheme(url, std::string(protocol));
    if (auto r = UrlParser::parse_into(url, value, UrlState::port); !r)
        return fail("invalid port \"" + std::string(value) + "\"");
    return UrlParser::serialized_port(url);
}

// A value without a leading '/' is parsed with "/-" in front, so the path state treats it as
// absolute, and the "/-" is stripped afterwards. For example, "a/./b" becomes "/-a/./b", which
// gives "/-a/b" and then "a/b".
[[nodiscard]] Result<std::string> canonicalize_pathname(std::string_view value) {
    if (value.empty()) return std::string();
    bool leading_slash = value.front() == '/';
    std::string modified = leading_slash ? std::string(value) : "/-" + std::string(value);
    Url url = dummy_url("");
    if (auto r = UrlParser::parse_into(url, modified, UrlState::path_start); !r)
        return fail("invalid pathname \"" + std::string(value) + "\"");
    std::string result = url.pathname();
    if (!leading_slash) {
        // Dot segments can climb over the "/-" put in front ("../.."), and then there is nothing to strip.
        if (!result.starts_with("/-")) return fail("invalid pathname \"" + std::string(value) + "\"");
        result.erase(0, 2);
    }
    return result;
}

// Setting the opaque path flag first makes the URL parse from the opaque path state, and its
// opaque path text is returned.
[[nodiscard]] Result<std::string> canonicalize_opaque_pathname(std::string_view value) {
    if (value.empty()) return std::string();
    Url url;
    UrlParser::set_opaque_path(url, true);
    if (auto r = UrlParser::parse_into(url, value, UrlState::opaque_path); !r)
        return fail("invalid pathname \"" + std::string(value) + "\"");
    return UrlParser::serialized_opaque_path(url);
}

// An empty value returns "" without parsing, and a parse that leaves no query also gives "".
[[nodiscard]] Result<std::string> canonicalize_search(std::string_view value) {
    if (value.empty()) return std::string();
    Url url;
    if (auto r = UrlParser::parse_into(url, value, UrlState::query); !r)
        return fail("invalid search \"" + std::string(value) + "\"");
    return url.query().value_or("");
}

// An empty value returns "" without parsing, and a parse that leaves no fragment also gives "".
[[nodiscard]] Result<std::string> canonicalize_hash(std::string_view value) {
    if (value.empty()) return std::string();
    Url url;
    if (auto r = UrlParser::parse_into(url, value, UrlState::fragment); !r)
        return fail("invalid hash \"" + std::string(value) + "\"");
    return url.fragment().value_or("");
}

// The result starts from defaults, and its base URL is dropped. In pattern mode, base parts are
// escaped and the init's own values are kept as written. In URL mode every value is canonicalised.
[[nodiscard]] Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type,
                                                  const UrlPatternInit& defaults) {
    UrlPatternInit result = defaults;
    result.base_url.reset();
    const bool pattern = type == InitType::pattern;
    auto base_string = [&](std::string_view s) { return pattern ? escape_pattern(s) : std::string(s); };
    std::optional<Url> base;
    if (init.base_url) {
        auto parsed = parse_url(*init.base_url);
        if (!parsed) return fail("invalid base URL \"" + *init.base_url + "\"");
        base = std::move(*parsed);
        if (!init.protocol) result.protocol = base_string(base->scheme());
        // The username and password come from the base only in URL mode, never for a pattern.
        if (!pattern && !init.protocol && !init.hostname && !init.port && !init.username)
            result.username = base_string(base->username());
        if (!pattern && !init.protocol && !init.hostname && !init.port && !init.username && !init.password)
            result.password = base_string(base->password());
        if (!init.protocol && !init.hostname) result.hostname = base_string(base->hostname());
        // The base port is copied without escaping, unlike the other parts.
        if (!init.protocol && !init.hostname && !init.port) result.port = base->port();
        if (!init.protocol && !init.hostname && !init.port && !init.pathname)
            result.pathname = base_string(base->pathname());
        if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search)
            result.search = base_string(base->query().value_or(""));
        if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search && !init.hash)
            result.hash = base_string(base->fragment().value_or(""));
    }
    auto apply = [&](const std::optional<std::string>& value, std::optional<std::string>& out,
                     auto&& canonicalize) -> Result<void> {
        if (!value) return {};
        if (pattern) {
            out = *value;
            return {};
        }
        auto c = canonicalize(*value);
        if (!c) return std::unexpected(c.error());
        out = std::move(*c);
        return {};
    };
    if (init.protocol) {
        std::string stripped = *init.protocol;
        // One trailing ':' is stripped, so "https:" becomes "https".
        if (!stripped.empty() && stripped.back() == ':') stripped.pop_back();
        if (auto r = apply(stripped, result.protocol, canonicalize_protocol); !r)
            return std::unexpected(r.error());
    }
    if (auto r = apply(init.username, result.username, canonicalize_username); !r)
        return std::unexpected(r.error());
    if (auto r = apply(init.password, result.password, canonicalize_password); !r)
        return std::unexpected(r.error());
    // The merged protocol, whether from init or base, decides how the hostname, port and pathname
    // are canonicalised.
    std::string protocol = result.protocol.value_or("");
    if (auto r = apply(init.hostname, result.hostname,
                       [&](std::string_view v) { return canonicalize_hostname(v, protocol); });
        !r)
        return std::unexpected(r.error());
    if (init.port) {
        if (pattern) {
            result.port = *init.port;
        } else {
            auto c = canonicalize_port(*init.port, protocol);
            if (!c) return std::unexpected(c.error());
            result.port = std::move(*c);
        }
    }
    if (init.pathname) {
        std::string pathname = *init.pathname;
        // A relative pathname is joined to the base path's directory. For example, base "/a/b" and
        // pathname "c" give "/a/c". In pattern mode "\\/" and "{/" also count as absolute. A base
        // with an opaque path is not joined.
        if (base && !base->has_opaque_path()) {
            bool absolute =
                !pathname.empty() &&
                (pathname[0] == '/' || (pattern && pathname.size() >= 2 &&
                                        (pathname[0] == '\\' || pathname[0] == '{') && pathname[1] == '/'));
            if (!absolute) {
                std::string base_path = base_string(base->pathname());
                auto slash = base_path.rfind('/');
                if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
            }
        }
        if (pattern) {
            result.pathname = pathname;
        } else {
            // An empty or special protocol gives hierarchical path rules, and any other protocol
            // gives opaque path rules.
            auto c = (protocol.empty() || is_special_scheme(protocol))
                         ? canonicalize_pathname(pathname)
                         : canonicalize_opaque_pathname(pathname);
            if (!c) return std::unexpected(c.error());
            result.pathname = std::move(*c);
        }
    }
    if (init.search) {
        std::string stripped = *init.search;
        // One leading '?' is stripped before the search is canonicalised.
        if (!stripped.empty() && stripped.front() == '?') stripped.erase(0, 1);
        if (auto r = apply(stripped, result.search, canonicalize_search); !r)
            return std::unexpected(r.error());
    }
    if (init.hash) {
        std::string stripped = *init.hash;
        // One leading '#' is stripped before the hash is canonicalised.
        if (!stripped.empty() && stripped.front() == '#') stripped.erase(0, 1);
        if (auto r = apply(stripped, result.hash, canonicalize_hash); !r) return std::unexpected(r.error());
    }
    return result;
}

}  // namespace quelt::url_pattern_detail
