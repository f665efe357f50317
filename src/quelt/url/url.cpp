/*
 * Parses URLs following the URL standard's state machine and serialises them back. run strips tabs
 * and newlines, and trims leading and trailing controls and spaces unless a state override is
 * given. It then walks the input once, switching on UrlState; a state that must see the current
 * character again steps p back, and at the end of input it is handed -1. parse builds a new Url
 * against an optional base, while parse_into starts an existing Url in a given state and returns
 * as soon as that part is set. parse_host and the url_detail helpers turn host text into its
 * stored form; the Url getters rebuild strings from the stored parts.
 */
#include "quelt/url.hpp"

#include <algorithm>

#include "url/url_host.hpp"
#include "url/url_parser.hpp"

namespace quelt {

using url_detail::EncodeSet;
using url_detail::percent_encode_append;

namespace {

// ASCII only; bytes of 0x80 and up are never letters or digits here.
bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string to_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

// With normalized_only only "X:" counts; otherwise "X|" does too, so "C|" is a drive letter only
// when normalized_only is false.
bool is_windows_drive_letter(std::string_view s, bool normalized_only) {
    return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || (!normalized_only && s[1] == '|'));
}

// Whether the input from `p` on starts with a Windows drive letter in the URL standard's sense.
bool starts_with_windows_drive_letter(std::string_view rest) {
    // Example: "c:/x" and "c:" are true; "c:x" is false because the third character is not a
    // terminator.
    if (rest.size() < 2 || !is_alpha(rest[0]) || (rest[1] != ':' && rest[1] != '|')) return false;
    if (rest.size() == 2) return true;
    char c = rest[2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }

// Percent-encoded dots count in any case: ".%2E" and "%2e%2E" are lowered first and match.
bool is_double_dot(std::string_view s) {
    if (s.size() == 2) return s == "..";
    std::string l = to_lower(s);
    return l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// A file URL whose single segment is a drive letter such as "C:" keeps it, so ".." cannot climb
// above the drive; an empty list stays empty.
void shorten_path(std::vector<std::string>& segments, std::string_view scheme) {
    if (scheme == "file" && segments.size() == 1 && is_windows_drive_letter(segments[0], true)) return;
    if (!segments.empty()) segments.pop_back();
}

}  // namespace

bool is_special_scheme(std::string_view s) {
    return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

// "file" is special but has no default port, so it gives nullopt like a non-special scheme.
std::optional<std::uint16_t> default_port(std::string_view s) {
    if (s == "http" || s == "ws") return 80;
    if (s == "https" || s == "wss") return 443;
    if (s == "ftp") return 21;
    return std::nullopt;
}

[[nodiscard]] Result<std::string> parse_host(std::string_view input, bool special) {
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']' || input.size() < 2) return fail("IPv6 address without a closing ']'");
        return url_detail::parse_ipv6_serialized(input.substr(1, input.size() - 2));
    }
    if (!special) return url_detail::parse_opaque_host(input);
    std::string domain = percent_decode(input);
    // International domain names need IDNA mapping and punycode, which this parser does not carry.
    for (char c : domain)
        if (static_cast<unsigned char>(c) >= 0x80)
            return fail("host needs IDNA processing: " + std::string(input));
    std::string ascii = to_lower(domain);
    for (std::string_view label : url_detail::split_on_dots(ascii))
        if (label.starts_with("xn--")) return fail("host needs IDNA processing: " + std::string(input));
    if (ascii.empty()) return fail("empty host");
    for (char c : ascii)
        if (url_detail::is_forbidden_domain_code_point(static_cast<unsigned char>(c)))
            return fail("forbidden code point in host");
    if (url_detail::ends_in_a_number(ascii)) {
        auto v4 = url_detail::parse_ipv4(ascii);
        if (!v4) return std::unexpected(v4.error());
        if (*v4) return url_detail::serialize_ipv4(**v4);
        return fail("invalid IPv4 address");
    }
    return ascii;
}

// Starts from an empty Url with no state override, so the scheme must be parsed from the input or
// the base.
Result<Url> UrlParser::parse(std::string_view input, const Url* base) {
    Url url;
    auto r = run(url, input, base, std::nullopt);
    if (!r) return std::unexpected(r.error());
    return url;
}

// Edits url in place with no base; the overridden state keeps the other parts and usually returns
// once its own part is set.
Result<void> UrlParser::parse_into(Url& url, std::string_view input, UrlState state_override) {
    return run(url, input, nullptr, state_override);
}

Result<void> UrlParser::run(Url& url, std::string_view raw, const Url* base,
                            std::optional<UrlState> override_) {
    std::string input;
    {
        std::string_view s = raw;
        if (!override_) {
            while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) s.remove_prefix(1);
            while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.remove_suffix(1);
        }
        input.reserve(s.size());
        for (char c : s)
            if (c != '\t' && c != '\n' && c != '\r') input.push_back(c);
    }
    // Without an override, parsing begins at scheme_start and every override check below is
    // skipped.
    const UrlState state_override = override_.value_or(UrlState::scheme_start);
    const bool has_override = override_.has_value();
    UrlState state = state_override;
    std::string buffer;
    bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
    const auto n = static_cast<std::ptrdiff_t>(input.size());
    std::ptrdiff_t p = 0;  // may step back to -1 before the loop advances it
    // Gives -1 for positions before the start and past the end, so a step back to -1 or a read
    // past the end is safe.
    auto ch = [&](std::ptrdiff_t i) -> int {
        return i >= 0 && i < n ? static_cast<unsigned char>(input[static_cast<std::size_t>(i)]) : -1;
    };
    // p is clamped to n so that rest() is empty, and never out of range, at the end of input.
    auto rest = [&]() { return std::string_view(input).substr(static_cast<std::size_t>(std::min(p, n))); };
    // Sets query_ to an empty string rather than leaving it unset, so href keeps a bare "?" even
    // when search() returns nothing.
    auto enter_query = [&] {
        url.query_ = std::string();
        state = UrlState::query;
    };
    auto enter_fragment = [&] {
        url.fragment_ = std::string();
        state = UrlState::fragment;
    };
    // Where the authority, and with it the host and port, ends.
    auto ends_authority = [&](int c) {
        return c == -1 || c == '/' || c == '?' || c == '#' || (url.is_special() && c == '\\');
    };
    // Only reached from relative states, which no_scheme enters only after checking that base is
    // non-null.
    auto copy_authority_from_base = [&] {
        url.username_ = base->username_;
        url.password_ = base->password_;
        url.host_ = base->host_;
        url.port_ = base->port_;
    };
    // Parses the buffered host text into the URL and empties the buffer.
    auto take_host = [&]() -> Result<void> {
        auto host = parse_host(buffer, url.is_special());
        if (!host) return std::unexpected(host.error());
        url.host_ = std::move(*host);
        buffer.clear();
        return {};
    };

    // The end of input is handled at least once: when p reaches n the state sees -1, and the loop
    // stops only if that state did not step back.
    for (;; ++p) {
        const int c = ch(p);  // -1 is the end of input
        switch (state) {
            case UrlState::scheme_start:
                if (is_alpha(c)) {
                    buffer.push_back(lower(static_cast<char>(c)));
                    state = UrlState::scheme;
                } else if (!has_override) {
                    state = UrlState::no_scheme;
                    --p;
                } else {
                    return fail("invalid scheme");
                }
                break;

            case UrlState::scheme:
                if (c != -1 && (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) {
                    buffer.push_back(lower(static_cast<char>(c)));
                } else if (c == ':') {
                    if (has_override) {
                        // With an override, a scheme change that the rules forbid returns success
                        // and leaves the Url unchanged: special to non-special or the reverse, to
                        // "file" with credentials or a port, or away from a file URL with an empty
                        // host.
                        if (is_special_scheme(url.scheme_) != is_special_scheme(buffer)) return {};
                        if ((!url.username_.empty() || !url.password_.empty() || url.port_) &&
                            buffer == "file")
                            return {};
                        if (url.scheme_ == "file" && url.host_ && url.host_->empty()) return {};
                    }
                    url.scheme_ = buffer;
                    if (has_override) {
                        if (url.port_ && url.port_ == default_port(url.scheme_)) url.port_.reset();
                        return {};
                    }
                    buffer.clear();
                    if (url.scheme_ == "file") {
                        state = UrlState::file;
                    } else if (url.is_special() && base && base->scheme_ == url.scheme_) {
                        state = UrlState::special_relative_or_authority;
                    } else if (url.is_special()) {
                        state = UrlState::special_authority_slashes;
                    } else if (ch(p + 1) == '/') {
                        state = UrlState::path_or_authority;
                        ++p;
                    } else {
                        url.opaque_path_ = true;
                        url.opaque_.clear();
                        state = UrlState::opaque_path;
                    }
                } else if (!has_override) {
                    buffer.clear();
                    state = UrlState::no_scheme;
                    // The text was no scheme after all, as in "ab/c": the loop's ++p brings p back
                    // to 0 and the whole input is read again in no_scheme.
                    p = -1;  // start over
                } else {
                    return fail("invalid scheme");
                }
                break;

            case UrlState::no_scheme:
                // An opaque base such as "mailto:x" can only take a fragment-only reference like
                // "#f", which copies its scheme, path and query.
                if (!base || (base->opaque_path_ && c != '#'))
                    return fail("relative URL without a usable base");
                if (base->opaque_path_ && c == '#') {
                    url.scheme_ = base->scheme_;
                    url.opaque_path_ = true;
                    url.opaque_ = base->opaque_;
                    url.query_ = base->query_;
                    enter_fragment();
                } else if (base->scheme_ != "file") {
                    state = UrlState::relative;
                    --p;
                } else {
                    state = UrlState::file;
                    --p;
                }
                break;

            case UrlState::special_relative_or_authority:
                if (c == '/' && ch(p + 1) == '/') {
                    state = UrlState::special_authority_ignore_slashes;
                    ++p;
                } else {
                    state = UrlState::relative;
                    --p;
                }
                break;

            case UrlState::path_or_authority:
                if (c == '/') {
                    state = UrlState::authority;
                } else {
                    state = UrlState::path;
                    --p;
                }
                break;

            case UrlState::relative:
                url.scheme_ = base->scheme_;
                if (c == '/') {
                    state = UrlState::relative_slash;
                } else if (url.is_special() && c == '\\') {
                    state = UrlState::relative_slash;
                } else {
                    copy_authority_from_base();
                    url.segments_ = base->segments_;
                    url.query_ = base->query_;
                    if (c == '?') {
                        enter_query();
                    } else if (c == '#') {
                        enter_fragment();
                    } else if (c != -1) {
                        url.query_.reset();
                        shorten_path(url.segments_, url.scheme_);
                        state = UrlState::path;
                        --p;
                    }
                }
                break;

            case UrlState::relative_slash:
                if (url.is_special() && (c == '/' || c == '\\')) {
                    state = UrlState::special_authority_ignore_slashes;
                } else if (c == '/') {
                    state = UrlState::authority;
                } else {
                    copy_authority_from_base();
                    state = UrlState::path;
                    --p;
                }
                break;

            case UrlState::special_authority_slashes:
                if (c == '/' && ch(p + 1) == '/') {
                    state = UrlState::special_authority_ignore_slashes;
                    ++p;
                } else {
                    state = UrlState::special_authority_ignore_slashes;
                    --p;
                }
                break;

            case UrlState::special_authority_ignore_slashes:
                if (c != '/' && c != '\\') {
                    state = UrlState::authority;
                    --p;
                }
                break;

            case UrlState::authority:
                // Each '@' turns the buffered text into userinfo. The first ':' splits username
                // from password, and a later '@' is kept as "%40": "a@b@h" gives username "a%40b"
                // and host h.
                if (c == '@') {
                    if (at_sign_seen) buffer.insert(0, "%40");
                    at_sign_seen = true;
                    for (char bc : buffer) {
                        if (bc == ':' && !password_token_seen) {
                            password_token_seen = true;
                            continue;
                        }
                        std::string& target = password_token_seen ? url.password_ : url.username_;
                        percent_encode_append(target, static_cast<unsigned char>(bc), EncodeSet::userinfo);
                    }
                    buffer.clear();
                } else if (ends_authority(c)) {
                    if (at_sign_seen && buffer.empty()) return fail("credentials without a host");
                    // Rewinds to the first character of the buffered host text; the loop's ++p
                    // makes the host state read it again. Example: for "u@h/", at '/' the buffer
                    // is "h", so p drops by 2 and the next round reads 'h'.
                    p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
                    buffer.clear();
                    state = UrlState::host;
                } else {
                    buffer.push_back(static_cast<char>(c));
                }
                break;

            case UrlState::host:
            case UrlState::hostname:
                if (has_override && url.scheme_ == "file") {
                    --p;
                    state = UrlState::file_host;
                } else if (c == ':' && !inside_brackets) {
                    if (buffer.empty()) return fail("port without a host");
                    // An override of hostname alone may not set a port.
                    if (has_override && state_override == UrlState::hostname)
                        return fail("hostname with a port");
                    if (auto taken = take_host(); !taken) return taken;
                    state = UrlState::port;
                } else if (ends_authority(c)) {
                    --p;
                    // Special URLs need a host; file URLs do not come through this state, as they
                    // use file_host.
                    if (url.is_special() && buffer.empty()) return fail("special URL without a host");
                    if (has_override && buffer.empty() &&
                        (!url.username_.empty() || !url.password_.empty() || url.port_))
                        return fail("empty host with credentials or port");
                    if (auto taken = take_host(); !taken) return taken;
                    state = UrlState::path_start;
                    if (has_override) return {};
                } else {
                    if (c == '[') inside_brackets = true;
                    if (c == ']') inside_brackets = false;
                    buffer.push_back(static_cast<char>(c));
                }
                break;

            case UrlState::port:
                if (is_digit(c)) {
                    buffer.push_back(static_cast<char>(c));
                } else if (ends_authority(c) || has_override) {
                    if (!buffer.empty()) {
                        std::uint32_t port = 0;
                        for (char d : buffer) {
                            port = port * 10 + static_cast<std::uint32_t>(d - '0');
                            if (port > 65535) return fail("port out of range");
                        }
                        if (default_port(url.scheme_) == port)
                            url.port_.reset();
                        else
                            url.port_ = static_cast<std::uint16_t>(port);
                        buffer.clear();
                        if (has_override) return {};
                    }
                    if (has_override) return fail("invalid port");
                    state = UrlState::path_start;
                    --p;
                } else {
                    return fail("invalid port");
                }
                break;

            // The host starts as an empty string. A relative reference against a file base takes
            // the base's host, path and query; if it begins with a drive letter, the base path is
            // dropped instead of shortened.
            case UrlState::file:
                url.scheme_ = "file";
                url.host_ = std::string();
                if (c == '/' || c == '\\') {
                    state = UrlState::file_slash;
                } else if (base && base->scheme_ == "file") {
                    url.host_ = base->host_;
                    url.segments_ = base->segments_;
                    url.query_ = base->query_;
                    if (c == '?') {
                        enter_query();
                    } else if (c == '#') {
                        enter_fragment();
                    } else if (c != -1) {
                        url.query_.reset();
                        if (!starts_with_windows_drive_letter(rest()))
                            shorten_path(url.segments_, url.scheme_);
                        else
                            url.segments_.clear();
                        state = UrlState::path;
                        --p;
                    }
                } else {
                    state = UrlState::path;
                    --p;
                }
                break;

            case UrlState::file_slash:
                if (c == '/' || c == '\\') {
                    state = UrlState::file_host;
                } else {
                    if (base && base->scheme_ == "file") {
                        url.host_ = base->host_;
                        if (!starts_with_windows_drive_letter(rest()) && !base->segments_.empty() &&
                            is_windows_drive_letter(base->segments_[0], true))
                            url.segments_.push_back(base->segments_[0]);
                    }
                    state = UrlState::path;
                    --p;
                }
                break;

            case UrlState::file_host:
                if (c == -1 || c == '/' || c == '\\' || c == '?' || c == '#') {
                    --p;
                    if (!has_override && is_windows_drive_letter(buffer, false)) {
                        state = UrlState::path;
                    } else if (buffer.empty()) {
                        url.host_ = std::string();
                        if (has_override) return {};
                        state = UrlState::path_start;
                    } else {
                        if (auto taken = take_host(); !taken) return taken;
                        // "localhost" is stored as the empty host.
                        if (url.host_ == "localhost") url.host_ = std::string();
                        if (has_override) return {};
                        state = UrlState::path_start;
                    }
                } else {
                    buffer.push_back(static_cast<char>(c));
                }
                break;

            // Special URLs always go to path and consume one leading slash. Non-special URLs
            // handle '?' and '#' here, except under an override. An override at end of input with
            // no host adds one empty segment.
            case UrlState::path_start:
                if (url.is_special()) {
                    state = UrlState::path;
                    if (c != '/' && c != '\\') --p;
                } else if (!has_override && c == '?') {
                    enter_query();
                } else if (!has_override && c == '#') {
                    enter_fragment();
                } else if (c != -1) {
                    state = UrlState::path;
                    if (c != '/') --p;
                } else if (has_override && !url.host_) {
                    url.segments_.emplace_back();
                }
                break;

            case UrlState::path:
                // A segment ends at '/', at '\' in special URLs, at end of input, or at '?' and
                // '#' when there is no override.
                if (c == -1 || c == '/' || (url.is_special() && c == '\\') ||
                    (!has_override && (c == '?' || c == '#'))) {
                    bool slash = c == '/' || (url.is_special() && c == '\\');
                    // ".." pops one segment and, when it is the last segment, leaves an empty one:
                    // "/a/.." gives "/". A "." before a slash adds nothing, so "/a/./" gives
                    // "/a/".
                    if (is_double_dot(buffer)) {
                        shorten_path(url.segments_, url.scheme_);
                        if (!slash) url.segments_.emplace_back();
                    } else if (is_single_dot(buffer) && !slash) {
                        url.segments_.emplace_back();
                    } else if (!is_single_dot(buffer)) {
                        // A drive letter as the first file segment is normalised: "C|" becomes
                        // "C:".
                        if (url.scheme_ == "file" && url.segments_.empty() &&
                            is_windows_drive_letter(buffer, false))
                            buffer[1] = ':';
                        url.segments_.push_back(buffer);
                    }
                    buffer.clear();
                    if (c == '?') {
                        enter_query();
                    }
                    if (c == '#') {
                        enter_fragment();
                    }
                } else {
                    percent_encode_append(buffer, static_cast<unsigned char>(c), EncodeSet::path);
                }
                break;

            case UrlState::opaque_path:
                if (c == '?') {
                    enter_query();
                } else if (c == '#') {
                    enter_fragment();
                } else if (c == ' ') {
                    int next = ch(p + 1);
                    if (next == '?' || next == '#')
                        url.opaque_ += "%20";
                    else
                        url.opaque_.push_back(' ');
                } else if (c != -1) {
                    percent_encode_append(url.opaque_, static_cast<unsigned char>(c), EncodeSet::c0_control);
                }
                break;

            // The query is buffered and encoded in one pass when it ends; special URLs use the set
            // that also encodes '\''.
            case UrlState::query:
                if ((!has_override && c == '#') || c == -1) {
                    EncodeSet set = url.is_special() ? EncodeSet::special_query : EncodeSet::query;
                    if (!url.query_) url.query_ = std::string();
                    for (char bc : buffer)
                        percent_encode_append(*url.query_, static_cast<unsigned char>(bc), set);
                    buffer.clear();
                    if (c == '#') {
                        enter_fragment();
                    }
                } else {
                    buffer.push_back(static_cast<char>(c));
                }
                break;

            case UrlState::fragment:
                if (c != -1) {
                    if (!url.fragment_) url.fragment_ = std::string();
                    percent_encode_append(*url.fragment_, static_cast<unsigned char>(c), EncodeSet::fragment);
                }
                break;
        }
        if (p >= n) break;
    }
    return {};
}

bool Url::is_special() const { return is_special_scheme(scheme_); }

// port_ is only stored when it differs from the default, so this gives "h:8080" but never "h:80"
// for http.
std::string Url::host() const {
    if (!host_) return {};
    if (!port_) return *host_;
    return *host_ + ":" + std::to_string(*port_);
}

// Each segment gets a leading '/', so an empty list gives "" and a single empty segment gives "/".
std::string Url::pathname() const {
    if (opaque_path_) return opaque_;
    std::string out;
    for (const auto& s : segments_) {
        out.push_back('/');
        out += s;
    }
    return out;
}

std::string Url::search() const { return query_ && !query_->empty() ? "?" + *query_ : std::string(); }
std::string Url::hash() const { return fragment_ && !fragment_->empty() ? "#" + *fragment_ : std::string(); }

std::string Url::href() const {
    std::string out = scheme_ + ":";
    if (host_) {
        out += "//";
        if (!username_.empty() || !password_.empty()) {
            out += username_;
            if (!password_.empty()) out += ":" + password_;
            out += "@";
        }
        out += host();
    }
    if (!host_ && !opaque_path_ && segments_.size() > 1 && segments_[0].empty()) out += "/.";
    out += pathname();
    if (query_) out += "?" + *query_;
    if (fragment_) out += "#" + *fragment_;
    return out;
}

// A blob URL takes the origin of the http or https URL in its path. Other special schemes except
// file give scheme, "://" and host(); everything else is "null".
std::string Url::origin() const {
    if (scheme_ == "blob") {
        auto inner = parse_url(pathname());
        if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
        return "null";
    }
    if (is_special() && scheme_ != "file") return scheme_ + "://" + host();
    return "null";
}

[[nodiscard]] Result<Url> parse_url(std::string_view input, const Url* base) {
    return UrlParser::parse(input, base);
}

// True when the input parses with no base, that is when it carries its own scheme.
bool is_absolute_url(std::string_view input) { return parse_url(input).has_value(); }

}  // namespace quelt
