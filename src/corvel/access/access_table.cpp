/*
 * Builds the access table from the grant sets. Each key gathers the sets that grant it, in set
 * order, and each set adds three rules for its window labels, one per admitted origin. The two
 * loopback URL patterns are compiled once and shared by every remote rule. Any compile failure
 * ends the build with an error naming the pattern text.
 */
#include "access/access_table.hpp"

#include "access/access_grants.hpp"

namespace corvel {
namespace {

struct CompiledOrigins {
    std::shared_ptr<const quelt::UrlPattern> loopback_ip;
    std::shared_ptr<const quelt::UrlPattern> loopback_name;
};

[[nodiscard]] quelt::Result<std::shared_ptr<const quelt::UrlPattern>> compile_shared(std::string_view text) {
    auto pattern = quelt::UrlPattern::compile(text);
    if (!pattern) return quelt::fail("URL pattern \"" + std::string(text) + "\": " + pattern.error().message);
    return std::make_shared<const quelt::UrlPattern>(std::move(*pattern));
}

[[nodiscard]] quelt::Result<std::vector<quelt::LabelPattern>> compile_labels(
    std::span<const std::string_view> labels) {
    std::vector<quelt::LabelPattern> out;
    for (std::string_view label : labels) {
        auto pattern = quelt::LabelPattern::compile(label);
        if (!pattern)
            return quelt::fail("label pattern \"" + std::string(label) + "\": " + pattern.error().message);
        out.push_back(std::move(*pattern));
    }
    return out;
}

}  // namespace

[[nodiscard]] quelt::Result<AccessTable> build_access_table() {
    auto ip = compile_shared(loopback_ip_pattern);
    if (!ip) return std::unexpected(ip.error());
    auto name = compile_shared(loopback_name_pattern);
    if (!name) return std::unexpected(name.error());

    // Which sets grant each key, in set order; then every key is filled whole, in byte order.
    std::map<std::string_view, std::vector<const GrantSet*>> grants;
    for (const GrantSet& set : grant_sets())
        for (std::string_view key : set.keys) grants[key].push_back(&set);

    AccessTable table;
    for (const auto& [key, sets] : grants) {
        std::vector<AccessRule> rules;
        for (const GrantSet* set : sets) {
            for (RuleOrigin origin :
                 {RuleOrigin{RuleOriginKind::app_page, nullptr}, RuleOrigin{RuleOriginKind::remote_url, *ip},
                  RuleOrigin{RuleOriginKind::remote_url, *name}}) {
                // This sits inside the origin loop, so each rule owns its own compiled label
                // patterns.
                auto windows = compile_labels(set->window_labels);
                if (!windows) return std::unexpected(windows.error());
                rules.push_back(AccessRule{std::move(origin), std::move(*windows), {}, std::nullopt});
            }
        }
        table.emplace(std::string(key), std::move(rules));
    }
    return table;
}

}  // namespace corvel
