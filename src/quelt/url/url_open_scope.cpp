/*
 * Compiles a pattern into a case-sensitive RE2 scope and checks URLs against it, where only a
 * match of the whole URL admits it. A refused URL gets an error text that names the pattern. The
 * compiled expression is held through a shared pointer, so copies of a scope share it.
 */
#include "quelt/url_open_scope.hpp"

#include <re2/re2.h>

namespace quelt {

[[nodiscard]] Result<UrlOpenScope> compile_url_open_scope(std::string pattern) {
    RE2::Options options;
    options.set_case_sensitive(true);
    options.set_log_errors(false);
    auto regex = std::make_shared<const RE2>(pattern, options);
    if (!regex->ok()) return fail("invalid open scope " + pattern + ": " + regex->error());
    return UrlOpenScope{std::move(pattern), std::move(regex)};
}

bool url_open_admits(const UrlOpenScope& scope, std::string_view url) {
    // A scope with no compiled expression admits nothing. FullMatch anchors both ends, so a URL
    // that only contains a match of the pattern is refused.
    return scope.regex && RE2::FullMatch(url, *scope.regex);
}

std::string url_open_refusal_text(std::string_view pattern) {
    return "Scoped command argument at position 0 was found, but failed regex validation " +
           std::string(pattern);
}

[[nodiscard]] Result<void> check_url_open(const UrlOpenScope& scope, std::string_view url) {
    if (url_open_admits(scope, url)) return {};
    return fail(url_open_refusal_text(scope.pattern));
}

}  // namespace quelt
