#pragma once
// The access table: command name -> the rules under which a page may call it. Built once from the four
// grant sets, read-only afterwards; any thread may read it (under the access lock, see access_check.hpp).
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quelt/label_pattern.hpp"
#include "quelt/url_pattern.hpp"

namespace corvel {

enum class RuleOriginKind { app_page, remote_url };

struct RuleOrigin {
    RuleOriginKind kind = RuleOriginKind::app_page;
    // Set for remote_url only; compiled once per pattern text and shared by the rules that use it.
    std::shared_ptr<const quelt::UrlPattern> url_pattern;
};

struct AccessRule {
    RuleOrigin origin;
    std::vector<quelt::LabelPattern> window_patterns;
    std::vector<quelt::LabelPattern> webview_patterns;
    std::optional<std::uint64_t> scope_ref;
};

// Command name -> its rules in stored order; byte-wise order of names.
using AccessTable = std::map<std::string, std::vector<AccessRule>, std::less<>>;

// The two remote-page patterns every grant admits.
inline constexpr std::string_view loopback_ip_pattern = "http://127.0.0.1:*";
inline constexpr std::string_view loopback_name_pattern = "http://localhost:*";

// Builds the granted table. A pattern that does not compile is an error (none of the built-in ones fails).
[[nodiscard]] quelt::Result<AccessTable> build_access_table();

}  // namespace corvel
