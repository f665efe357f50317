#pragma once
// The URL opener's scope: a regular expression that an address must match as a whole before the opener
// hands it to the desktop. Pure values; any thread may call these functions.
#include <memory>
#include <string>
#include <string_view>

#include "quelt/error.hpp"

namespace re2 {
class RE2;
}

namespace quelt {

struct UrlOpenScope {
    std::string pattern;                    // as configured
    std::shared_ptr<const re2::RE2> regex;  // compiled once; shared so copies stay cheap
};

// Compiles a pattern (RE2 syntax, case-sensitive). A pattern RE2 refuses gives
// "invalid open scope <pattern>: <reason>".
[[nodiscard]] Result<UrlOpenScope> compile_url_open_scope(std::string pattern);

// True when the whole address matches (the match is anchored at both ends whatever the pattern says).
bool url_open_admits(const UrlOpenScope& scope, std::string_view url);

// The opener's refusal: "Scoped command argument at position 0 was found, but failed regex validation "
// followed by the pattern.
std::string url_open_refusal_text(std::string_view pattern);

// Ok when the scope admits the address, else the refusal text above as the error.
[[nodiscard]] Result<void> check_url_open(const UrlOpenScope& scope, std::string_view url);

}  // namespace quelt
