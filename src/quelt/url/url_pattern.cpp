/*
 * Compiles URL patterns into one RE2 expression per component and matches URLs against them.
 * compile processes the init, fills every unset component with "*", drops a special scheme's
 * default port, and then compiles each component with its own canonicaliser and options. The
 * protocol is compiled before the pathname because whether it can match a special scheme decides
 * how the pathname is compiled. exec returns each component's input and named groups. test runs
 * the same expressions without capturing. Copies of a UrlPattern share one Compiled through a
 * shared pointer.
 */
#include "quelt/url_pattern.hpp"

#include <re2/re2.h>

#include "quelt/unicode.hpp"
#include "url/url_pattern_init.hpp"
#include "url/url_pattern_parts.hpp"

namespace quelt {

using namespace url_pattern_detail;

// Holds the compiled components, indexed by UrlComponent cast to size_t, in the order exec lists a
// URL's values: protocol first, hash last.
struct UrlPattern::Compiled {
    struct Component {
        std::string pattern_string;
        std::unique_ptr<RE2> regexp;
        // There is one name per capturing group, in group order. compile_component checks that the
        // count equals the expression's group count.
        std::vector<std::string> names;
        bool has_regexp_groups = false;
        bool matches_everything = false;  // a lone "*": any value matches and is its own group
    };
    std::array<Component, url_component_count> components;
};

namespace {

using Canonicalize = Result<std::string> (*)(std::string_view);

// The pattern string is parsed with a callback that canonicalises each fixed piece of text,
// converting from UTF-32 to UTF-8 and back. The expression and the normalised pattern string are
// then generated from the parts. It fails on a parse error, an expression RE2 rejects, or a group
// count that differs from the name count.
[[nodiscard]] Result<UrlPattern::Compiled::Component> compile_component(const std::string& input,
                                                                        Canonicalize canonicalize,
                                                                        const PatternOptions& options) {
    EncodingCallback encode = [canonicalize](const std::u32string& value) -> Result<std::u32string> {
        auto r = canonicalize(to_utf8(value));
        if (!r) return std::unexpected(r.error());
        return to_u32(*r);
    };
    auto parts = parse_pattern_string(to_u32(input), options, encode);
    if (!parts) return std::unexpected(parts.error());
    GeneratedRegexp generated = generate_regexp(*parts, options);
    UrlPattern::Compiled::Component component;
    RE2::Options re_options;
    re_options.set_log_errors(false);
    re_options.set_case_sensitive(!options.ignore_case);
    re_options.set_dot_nl(false);
    // With dot_nl off, "." in a part's expression does not match a newline. Case is folded only
    // when options.ignore_case is set.
    component.regexp = std::make_unique<RE2>(to_utf8(generated.pattern), re_options);
    if (!component.regexp->ok())
        return fail("pattern \"" + input +
                    "\" gives an unsupported regular expression: " + component.regexp->error());
    // Groups are matched to names by position. Any extra group that the generator did not name
    // would shift every later name onto the wrong text, so the pattern is refused.
    if (component.regexp->NumberOfCapturingGroups() != static_cast<int>(generated.names.size()))
        return fail("pattern \"" + input + "\" holds a capturing group inside a regular expression");
    for (const auto& n : generated.names) component.names.push_back(to_utf8(n));
    component.pattern_string = to_utf8(generate_pattern_string(*parts, options));
    for (const Part& p : *parts)
        if (p.type == PartType::regexp) component.has_regexp_groups = true;
    // The fast path applies only to a lone unmodified full wildcard such as "*". A wildcard with a
    // prefix, a suffix or a modifier still goes through the expression. The wildcard's single
    // generated name is then names[0].
    component.matches_everything = parts->size() == 1 && (*parts)[0].type == PartType::full_wildcard &&
                                   (*parts)[0].modifier == PartModifier::none && (*parts)[0].prefix.empty() &&
                                   (*parts)[0].suffix.empty();
    return component;
}

// canonicalize_hostname and canonicalize_port are called here with one argument. These wrappers
// give them the one-argument Canonicalize pointer type.
[[nodiscard]] Result<std::string> canonicalize_hostname_any(std::string_view v) {
    return canonicalize_hostname(v);
}
[[nodiscard]] Result<std::string> canonicalize_port_any(std::string_view v) { return canonicalize_port(v); }

// The hostname is read as IPv6 when it starts with "[", or with "{[" or "\\[". For example,
// "[::1]" and "{[::1]}" qualify, while "example.com" and any text shorter than two characters do
// not.
bool is_ipv6_pattern(const std::string& s) {
    if (s.size() < 2) return false;
    return s[0] == '[' || ((s[0] == '{' || s[0] == '\\') && s[1] == '[');
}

// Returns a reference to the field, or to a function-local static empty string when the field is
// unset. The static keeps the returned reference valid after the call.
const std::string& value_of(const UrlPatternInit& init, UrlComponent c) {
    static const std::string empty;
    const std::optional<std::string>* f = nullptr;
    switch (c) {
        case UrlComponent::protocol:
            f = &init.protocol;
            break;
        case UrlComponent::username:
            f = &init.username;
            break;
        case UrlComponent::password:
            f = &init.password;
            break;
        case UrlComponent::hostname:
            f = &init.hostname;
            break;
        case UrlComponent::port:
            f = &init.port;
            break;
        case UrlComponent::pathname:
            f = &init.pathname;
            break;
        case UrlComponent::search:
            f = &init.search;
            break;
        case UrlComponent::hash:
            f = &init.hash;
            break;
    }
    // Every UrlComponent case sets f, so an empty result means only that the field itself is
    // unset.
    return f && *f ? **f : empty;
}

// Every component must match its whole value, or the result is nullopt. Slot 0 of groups holds the
// whole match, so name g reads slot g + 1. A group that took no part in the match has null data
// and is stored as nullopt, which differs from an empty capture.
std::optional<UrlPatternResult> match_values(const UrlPattern::Compiled& compiled,
                                             const std::array<std::string, url_component_count>& values) {
    UrlPatternResult result;
    std::vector<re2::StringPiece> groups;
    for (std::size_t i = 0; i < url_component_count; ++i) {
        const auto& component = compiled.components[i];
        if (component.matches_everything) {
            // Spares the regular expression on the components most patterns leave open.
            result.components[i].input = values[i];
            result.components[i].groups[component.names[0]] = values[i];
            continue;
        }
        // The vector is reused across components and reset to one slot per name plus the whole
        // match.
        groups.assign(component.names.size() + 1, re2::StringPiece());
        if (!component.regexp->Match(values[i], 0, values[i].size(), RE2::ANCHOR_BOTH, groups.data(),
                                     static_cast<int>(groups.size())))
            return std::nullopt;
        result.components[i].input = values[i];
        for (std::size_t g = 0; g < component.names.size(); ++g) {
            const re2::StringPiece& piece = groups[g + 1];
            result.components[i].groups[component.names[g]] =
                piece.data() ? std::optional<std::string>(std::string(piece.data(), piece.size()))
                             : std::nullopt;
        }
    }
    return result;
}

// The yes-or-no form of match_values: no groups are captured and nothing is copied.
bool all_components_match(const UrlPattern::Compiled& compiled,
                          const std::array<std::string_view, url_component_count>& values) {
    // Wildcard components are skipped, and the first component that fails stops the loop.
    for (std::size_t i = 0; i < url_component_count; ++i) {
        const auto& component = compiled.components[i];
        if (component.matches_everything) continue;
        if (!component.regexp->Match(values[i], 0, values[i].size(), RE2::ANCHOR_BOTH, nullptr, 0))
            return false;
    }
    return true;
}

}  // namespace

// Parses the constructor string into an init. A string with no protocol is accepted only when a
// base URL is given, which then supplies the missing parts. text_ keeps the original string, and
// only on success.
Result<UrlPattern> UrlPattern::compile(std::string_view constructor_string,
                                       std::optional<std::string_view> base_url, UrlPatternOptions options) {
    auto init = parse_constructor_string(constructor_string);
    if (!init) return std::unexpected(init.error());
    if (!base_url && !init->protocol)
        return fail("pattern \"" + std::string(constructor_string) + "\" is relative and has no base URL");
    if (base_url) init->base_url = std::string(*base_url);
    auto pattern = compile(*init, options);
    if (pattern) pattern->text_ = std::string(constructor_string);
    return pattern;
}

// process_init in pattern mode keeps the init's text as written instead of canonicalising it.
Result<UrlPattern> UrlPattern::compile(const UrlPatternInit& init, UrlPatternOptions options) {
    auto processed = process_init(init, InitType::pattern, UrlPatternInit{});
    if (!processed) return std::unexpected(processed.error());
    UrlPatternInit& p = *processed;
    for (auto* f :
         {&p.protocol, &p.username, &p.password, &p.hostname, &p.port, &p.pathname, &p.search, &p.hash})
        if (!*f) *f = "*";
    // The default port is dropped, so the pattern matches URLs whose port serialises empty. For
    // example, protocol "https" with port "443" gives port "". A protocol of "*" is not a special
    // scheme and keeps its port.
    if (is_special_scheme(*p.protocol) && default_port(*p.protocol) &&
        *p.port == std::to_string(*default_port(*p.protocol)))
        p.port = "";

    auto compiled = std::make_shared<Compiled>();
    const PatternOptions plain{};
    // Hostname and pathname get their own delimiting text. The hostname always passes false for
    // the case flag, while pathname, search and hash follow options.ignore_case.
    const PatternOptions hostname_options{U".", U"", false};
    const PatternOptions with_case{U"", U"", options.ignore_case};
    const PatternOptions path_options{U"/", U"/", options.ignore_case};
    auto set = [&](UrlComponent c, Result<Compiled::Component> r) -> Result<void> {
        if (!r) return std::unexpected(r.error());
        compiled->components[static_cast<std::size_t>(c)] = std::move(*r);
        return {};
    };
    if (auto r = set(UrlComponent::protocol, compile_component(*p.protocol, canonicalize_protocol, plain));
        !r)
        return std::unexpected(r.error());
    if (auto r = set(UrlComponent::username, compile_component(*p.username, canonicalize_username, plain));
        !r)
        return std::unexpected(r.error());
    if (auto r = set(UrlComponent::password, compile_component(*p.password, canonicalize_password, plain));
        !r)
        return std::unexpected(r.error());
    // A bracketed IPv6 hostname is only checked for hex digits, colons and brackets. Any other
    // hostname goes through the URL parser's hostname state.
    Canonicalize host_canon =
        is_ipv6_pattern(*p.hostname) ? canonicalize_ipv6_hostname : canonicalize_hostname_any;
    if (auto r = set(UrlComponent::hostname, compile_component(*p.hostname, host_canon, hostname_options));
        !r)
        return std::unexpected(r.error());
    if (auto r = set(UrlComponent::port, compile_component(*p.port, canonicalize_port_any, plain)); !r)
        return std::unexpected(r.error());

    // components[0] is the protocol compiled just above. For example, protocol "*" or "http{s}?"
    // matches a special scheme, so the pathname uses "/" options and hierarchical
    // canonicalisation. Protocol "foo" matches none, so the pathname is compiled as an opaque
    // path.
    bool special = false;
    for (std::string_view scheme : {"http", "https", "ws", "wss", "ftp", "file"})
        if (RE2::FullMatch(scheme, *compiled->components[0].regexp)) special = true;
    auto pathname = special ? compile_component(*p.pathname, canonicalize_pathname, path_options)
                            : compile_component(*p.pathname, canonicalize_opaque_pathname, with_case);
    if (auto r = set(UrlComponent::pathname, std::move(pathname)); !r) return std::unexpected(r.error());
    if (auto r = set(UrlComponent::search, compile_component(*p.search, canonicalize_search, with_case)); !r)
        return std::unexpected(r.error());
    if (auto r = set(UrlComponent::hash, compile_component(*p.hash, canonicalize_hash, with_case)); !r)
        return std::unexpected(r.error());

    UrlPattern pattern;
    pattern.compiled_ = std::move(compiled);
    return pattern;
}

// Returns the pattern string regenerated from the parsed parts, which may differ from the text the
// caller gave.
const std::string& UrlPattern::component(UrlComponent c) const {
    return compiled_->components[static_cast<std::size_t>(c)].pattern_string;
}

const std::string& UrlPattern::text() const { return text_; }

bool UrlPattern::has_regexp_groups() const {
    for (const auto& c : compiled_->components)
        if (c.has_regexp_groups) return true;
    return false;
}

// An absent query or fragment is matched as "", the same as an empty one.
std::optional<UrlPatternResult> UrlPattern::exec(const Url& url) const {
    return match_values(*compiled_, {url.scheme(), url.username(), url.password(), url.hostname(), url.port(),
                                     url.pathname(), url.query().value_or(""), url.fragment().value_or("")});
}

// The locals keep the generated strings alive while all_components_match holds string_views into
// them. The static empty string stands in for an absent query or fragment.
bool UrlPattern::test(const Url& url) const {
    // Hostname, port and pathname are made on demand; the rest are the URL's own strings.
    const std::string hostname = url.hostname();
    const std::string port = url.port();
    const std::string pathname = url.pathname();
    static const std::string none;
    return all_components_match(*compiled_,
                                {url.scheme(), url.username(), url.password(), hostname, port, pathname,
                                 url.query() ? *url.query() : none, url.fragment() ? *url.fragment() : none});
}

// Unset input components default to "", so they match only patterns that accept the empty string.
// Input that fails canonicalisation gives nullopt, not an error.
std::optional<UrlPatternResult> UrlPattern::exec(const UrlPatternInit& input) const {
    UrlPatternInit defaults{"", "", "", "", "", "", "", "", std::nullopt};
    auto processed = process_init(input, InitType::url, defaults);
    if (!processed) return std::nullopt;
    std::array<std::string, url_component_count> values;
    for (std::size_t i = 0; i < url_component_count; ++i)
        values[i] = value_of(*processed, static_cast<UrlComponent>(i));
    return match_values(*compiled_, values);
}

// A base or input that fails to parse gives nullopt, the same as a URL that does not match.
std::optional<UrlPatternResult> UrlPattern::exec(std::string_view input,
                                                 std::optional<std::string_view> base_url) const {
    std::optional<Url> base;
    if (base_url) {
        auto parsed = parse_url(*base_url);
        if (!parsed) return std::nullopt;
        base = std::move(*parsed);
    }
    auto url = parse_url(input, base ? &*base : nullptr);
    if (!url) return std::nullopt;
    return exec(*url);
}

// This goes through exec, so groups are captured even though only success is reported.
bool UrlPattern::test(std::string_view input, std::optional<std::string_view> base_url) const {
    return exec(input, base_url).has_value();
}

}  // namespace quelt
