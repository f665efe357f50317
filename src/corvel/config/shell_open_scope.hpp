#pragma once
// The URL opener's scope pattern: the addresses a page or the update flow may hand to the desktop's opener,
// given to the framework's opener as its "open" setting (quelt/url_open_scope.hpp compiles and applies it).
// Pure; any thread may call these functions.
#include <string>
#include <string_view>

namespace corvel {

// "^(...)$" admitting https pages of the web domain (and one subdomain label) and the maps service's
// search and driving-directions pages. Host dots are escaped.
std::string shell_open_scope_pattern(std::string_view web_domain, std::string_view maps_host);

// The pattern for the hosts supplied with the build.
std::string built_in_shell_open_scope_pattern();

}  // namespace corvel
