#pragma once
// The URL opener's scope: the addresses a page or the update flow may hand to the desktop's opener.
// Pure values; any thread may call these functions.
#include <memory>
#include <string>
#include <string_view>

#include "quelt/error.hpp"
#include "quelt/url_open_scope.hpp"

namespace corvel {

// The framework's opener scope: `pattern` is the text handed to the opener as its "open" setting.
using ShellOpenScope = quelt::UrlOpenScope;

// "^(...)$" admitting https pages of the web domain (and one subdomain label) and the maps service's
// search and driving-directions pages. Host dots are escaped.
std::string shell_open_scope_pattern(std::string_view web_domain, std::string_view maps_host);

// The pattern for the hosts supplied with the build.
std::string built_in_shell_open_scope_pattern();

// Compiles a pattern (case-sensitive); a pattern RE2 refuses gives an error naming it.
[[nodiscard]] quelt::Result<ShellOpenScope> compile_shell_open_scope(std::string pattern);

// The built-in scope, compiled from the build's hosts.
[[nodiscard]] quelt::Result<ShellOpenScope> built_in_shell_open_scope();

// True when the whole address matches the scope.
bool shell_open_allowed(const ShellOpenScope& scope, std::string_view url);

// The opener's refusal: "Scoped command argument at position 0 was found, but failed regex validation "
// followed by the pattern.
std::string shell_open_refusal_text(std::string_view pattern);

// Ok when the scope admits the address, else the refusal text above as the error.
[[nodiscard]] quelt::Result<void> check_shell_open(const ShellOpenScope& scope, std::string_view url);

}  // namespace corvel
