#pragma once
// WHATWG URL parsing for the addresses the shell meets: the special schemes (http, https, ws, wss, ftp, file)
// with their hosts (domains lower-cased, IPv4 in every numeric form canonicalised, IPv6 compressed), ports
// with the default port dropped, the percent-encode sets, dot-segment removal, query and fragment; and
// opaque-path URLs such as "about:blank" and "quelt://localhost/index.html" (a non-special scheme with a
// host). Hosts that hold non-ASCII characters or punycode labels ("xn--") would need IDNA processing, which
// is not done: they fail to parse. Pure functions and values; any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quelt/error.hpp"

namespace quelt {

class Url {
public:
    // The accessors follow the URL standard's API names ("protocol" keeps the ':', "search" the '?', ...).
    std::string href() const;
    std::string protocol() const { return scheme_ + ":"; }
    const std::string& scheme() const { return scheme_; }
    const std::string& username() const { return username_; }
    const std::string& password() const { return password_; }
    std::string host() const;  // hostname and ":port" when a port is set
    std::string hostname() const { return host_.value_or(""); }
    std::string port() const { return port_ ? std::to_string(*port_) : std::string(); }
    std::string pathname() const;
    std::string search() const;  // "" or "?" and the query
    std::string hash() const;    // "" or "#" and the fragment
    std::string origin() const;  // serialised; "null" for an opaque origin

    std::optional<std::uint16_t> port_number() const { return port_; }
    bool has_opaque_path() const { return opaque_path_; }
    bool is_special() const;
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }

private:
    friend class UrlParser;
    std::string scheme_;
    std::string username_;
    std::string password_;
    std::optional<std::string> host_;  // serialised host: IPv6 in brackets
    std::optional<std::uint16_t> port_;
    bool opaque_path_ = false;
    std::string opaque_;                 // the path when opaque_path_
    std::vector<std::string> segments_;  // the path otherwise
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

// Parses `input` against an optional base. The error text names what was wrong.
[[nodiscard]] Result<Url> parse_url(std::string_view input, const Url* base = nullptr);

// True when `input` parses on its own, without a base.
bool is_absolute_url(std::string_view input);

// Host parsing on its own, for URL Pattern canonicalisation: the serialised host, or a failure.
[[nodiscard]] Result<std::string> parse_host(std::string_view input, bool special);

// Percent-decoding: every "%" followed by two hex digits becomes that byte; any other "%" stays as it is.
// The result is bytes, not necessarily UTF-8.
std::string percent_decode(std::string_view input);

// The default port of a special scheme, if it has one.
std::optional<std::uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

}  // namespace quelt
