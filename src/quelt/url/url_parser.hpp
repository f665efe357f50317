#pragma once
// The URL standard's basic parser, including its state overrides, which URL Pattern uses to canonicalise
// single components. Pure; any thread.
#include <optional>
#include <string_view>

#include "quelt/url.hpp"

namespace quelt {

enum class UrlState {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    hostname,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
};

class UrlParser {
public:
    // Without an override: parses `input` (trimmed of C0 controls and spaces, tabs and newlines dropped)
    // into a fresh URL. With an override: runs from that state on `url`, as the setters do.
    [[nodiscard]] static Result<Url> parse(std::string_view input, const Url* base);
    [[nodiscard]] static Result<void> parse_into(Url& url, std::string_view input, UrlState state_override);

    // Direct setters for URL Pattern's dummy URLs.
    static void set_scheme(Url& url, std::string scheme) { url.scheme_ = std::move(scheme); }
    static std::string serialized_host(const Url& url) { return url.host_.value_or(""); }
    static std::string serialized_port(const Url& url) { return url.port(); }
    static std::string serialized_opaque_path(const Url& url) { return url.opaque_; }
    static void set_opaque_path(Url& url, bool opaque) { url.opaque_path_ = opaque; }

private:
    [[nodiscard]] static Result<void> run(Url& url, std::string_view input, const Url* base,
                                          std::optional<UrlState> override_);
};

}  // namespace quelt
