#pragma once
// URL Pattern's handling of component texts: the constructor-string parser, the processing of an init (with
// its base URL), and the canonicalisation of each component through the URL parser. Pure; any thread.
#include <string>
#include <string_view>

#include "quelt/url_pattern.hpp"

namespace quelt::url_pattern_detail {

enum class InitType { pattern, url };

// Splits a constructor string into component texts. `protocol_is_special` tells whether a protocol pattern
// text matches a special scheme; the parser needs it to know whether "//" introduces an authority.
[[nodiscard]] Result<UrlPatternInit> parse_constructor_string(std::string_view input);

[[nodiscard]] Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type,
                                                  const UrlPatternInit& defaults);

[[nodiscard]] Result<std::string> canonicalize_protocol(std::string_view value);
[[nodiscard]] Result<std::string> canonicalize_username(std::string_view value);
[[nodiscard]] Result<std::string> canonicalize_password(std::string_view value);
[[nodiscard]] Result<std::string> canonicalize_hostname(std::string_view value,
                                                        std::string_view protocol = {});
[[nodiscard]] Result<std::string> canonicalize_ipv6_hostname(std::string_view value);
[[nodiscard]] Result<std::string> canonicalize_port(std::string_view value, std::string_view protocol = {});
[[nodiscard]] Result<std::string> canonicalize_pathname(std::string_view value);
[[nodiscard]] Result<std::string> canonicalize_opaque_pathname(std::string_view value);
[[nodiscard]] Result<std::string> canonicalize_search(std::string_view value);
[[nodiscard]] Result<std::string> canonicalize_hash(std::string_view value);

// Whether a compiled protocol component matches one of the special schemes.
bool protocol_matches_special_scheme(std::string_view protocol_pattern);

}  // namespace quelt::url_pattern_detail
