#pragma once
// Host parsing and serialisation pieces of the URL parser, shared with URL Pattern. Any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quelt/error.hpp"

namespace quelt::url_detail {

enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo, component };

bool in_encode_set(unsigned char c, EncodeSet set);
void percent_encode_append(std::string& out, unsigned char c, EncodeSet set);
std::string percent_encode(std::string_view input, EncodeSet set);

// The labels between the dots, empty ones included: "a..b." gives "a", "", "b", "".
std::vector<std::string_view> split_on_dots(std::string_view input);

// IPv4 parsing: the address, nothing when the text is not an IPv4 number at all, or a failure.
[[nodiscard]] Result<std::optional<std::uint32_t>> parse_ipv4(std::string_view input);
std::string serialize_ipv4(std::uint32_t address);
bool ends_in_a_number(std::string_view input);
[[nodiscard]] Result<std::string> parse_ipv6_serialized(
    std::string_view input);  // without brackets in, with brackets out
[[nodiscard]] Result<std::string> parse_opaque_host(std::string_view input);
bool is_forbidden_host_code_point(unsigned char c);
bool is_forbidden_domain_code_point(unsigned char c);

}  // namespace quelt::url_detail
