#pragma once
// URL Pattern: a pattern for each of the eight URL components (protocol, username, password, hostname, port,
// pathname, search, hash), written as a constructor string ("http://127.0.0.1:*") or as separate component
// texts, compiled once to one regular expression per component and then tested against URLs. Named groups
// (":name"), wildcards ("*"), regular-expression groups ("(...)"), modifiers ("?", "+", "*") and "{...}"
// groups are supported. Custom regular expressions are run by RE2, so look-around and back-references are
// refused at compile time. Compile on any thread; a compiled pattern is immutable and may be tested from many
// threads at once.
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quelt/error.hpp"
#include "quelt/url.hpp"

namespace quelt {

enum class UrlComponent { protocol, username, password, hostname, port, pathname, search, hash };
inline constexpr std::size_t url_component_count = 8;

// Component texts given separately; a component left absent is "*" unless a base URL fills it.
struct UrlPatternInit {
    std::optional<std::string> protocol, username, password, hostname, port, pathname, search, hash;
    std::optional<std::string> base_url;
};

struct UrlPatternOptions {
    bool ignore_case = false;
};

struct UrlPatternComponentResult {
    std::string input;
    std::map<std::string, std::optional<std::string>> groups;
};

struct UrlPatternResult {
    std::array<UrlPatternComponentResult, url_component_count> components;
    const UrlPatternComponentResult& operator[](UrlComponent c) const {
        return components[static_cast<std::size_t>(c)];
    }
};

class UrlPattern {
public:
    [[nodiscard]] static Result<UrlPattern> compile(std::string_view constructor_string,
                                                    std::optional<std::string_view> base_url = std::nullopt,
                                                    UrlPatternOptions options = {});
    [[nodiscard]] static Result<UrlPattern> compile(const UrlPatternInit& init,
                                                    UrlPatternOptions options = {});

    // The normalised pattern text of one component ("http", "127.0.0.1", "*", ...).
    const std::string& component(UrlComponent c) const;
    // The text the pattern was compiled from (empty for an init).
    const std::string& text() const;

    bool test(const Url& url) const;
    // Tests an input given as text, optionally against a base; an input that does not parse never matches.
    bool test(std::string_view input, std::optional<std::string_view> base_url = std::nullopt) const;
    std::optional<UrlPatternResult> exec(const Url& url) const;
    std::optional<UrlPatternResult> exec(const UrlPatternInit& input) const;
    std::optional<UrlPatternResult> exec(std::string_view input,
                                         std::optional<std::string_view> base_url = std::nullopt) const;
    bool has_regexp_groups() const;

    struct Compiled;  // the component regular expressions; shared by copies

private:
    std::shared_ptr<const Compiled> compiled_;
    std::string text_;
};

}  // namespace quelt
