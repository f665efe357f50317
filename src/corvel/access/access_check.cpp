/*
 * Decides whether a page's command call may go on. classify_call_origin sorts the caller's address
 * into app page or remote page, and collect keeps the rules stored under the name whose labels and
 * origin both fit. check_page_call runs collect on the denied and allowed tables under the access
 * lock, then decides outside it. The returned rule pointers point into the record's tables.
 */
#include "access/access_check.hpp"

namespace corvel {
namespace {

// An empty list never matches, so a rule without web-view patterns is decided by its window
// patterns alone.
bool any_matches(const std::vector<quelt::LabelPattern>& patterns, std::string_view label) {
    for (const auto& p : patterns)
        if (p.matches(label)) return true;
    return false;
}

bool origin_fits(const RuleOrigin& rule, const CallOrigin& call) {
    // An app-page rule needs an app-page call. A remote rule needs a remote call whose address
    // parsed and a pattern that accepts it, so an unparsed address fits no rule.
    if (rule.kind == RuleOriginKind::app_page) return call.kind == CallOriginKind::app_page;
    return call.kind == CallOriginKind::remote_page && call.url && rule.url_pattern &&
           rule.url_pattern->test(*call.url);
}

void collect(const AccessTable& table, std::string_view name, std::string_view window_label,
             std::string_view webview_label, const CallOrigin& origin, std::vector<const AccessRule*>& out) {
    auto it = table.find(name);
    if (it == table.end()) return;
    for (const AccessRule& rule : it->second) {
        // Both must hold; the labels are tried first because they cost far less than a URL Pattern test.
        bool label_fits = any_matches(rule.webview_patterns, webview_label) ||
                          any_matches(rule.window_patterns, window_label);
        if (label_fits && origin_fits(rule.origin, origin)) out.push_back(&rule);
    }
}

}  // namespace

CallOrigin classify_call_origin(std::string_view address) {
    CallOrigin origin;
    origin.address = std::string(address);
    auto url = quelt::parse_url(address);
    if (url) {
        // The front end is embedded, so its own address and the app page address are one; and the only scheme
        // the framework serves to its web views is its own.
        bool same_page = url->scheme() == app_page_scheme && url->hostname() == app_page_host;
        bool own_scheme = url->scheme() == app_page_scheme;
        origin.kind = (same_page || own_scheme) ? CallOriginKind::app_page : CallOriginKind::remote_page;
        origin.url = std::move(*url);
    }
    return origin;
}

std::vector<const AccessRule*> matching_rules(const AccessTable& table, std::string_view name,
                                              std::string_view window_label, std::string_view webview_label,
                                              const CallOrigin& origin) {
    std::vector<const AccessRule*> out;
    collect(table, name, window_label, webview_label, origin, out);
    return out;
}

CommandName split_command_name(std::string_view name) {
    constexpr std::string_view prefix = "plugin:";
    // The views point into `name`. "plugin:window|show" gives {true, "window", "show"},
    // "plugin:a|b|c" gives command "b", and "plugin:window" gives an empty command.
    if (!name.starts_with(prefix)) return {false, {}, name};
    std::string_view rest = name.substr(prefix.size());
    auto bar = rest.find('|');
    if (bar == std::string_view::npos) return {true, rest, {}};
    std::string_view command = rest.substr(bar + 1);
    command = command.substr(0, command.find('|'));
    return {true, rest.substr(0, bar), command};
}

CheckOutcome check_page_call(const AccessRecord& record, std::mutex& access_lock, const PageCall& call) {
    return check_page_call(record, access_lock, call, classify_call_origin(call.address));
}

CheckOutcome check_page_call(const AccessRecord& record, std::mutex& access_lock, const PageCall& call,
                             const CallOrigin& origin) {
    std::vector<const AccessRule*> rules;
    std::vector<const AccessRule*> denials;
    bool manifest_present;
    {
        std::lock_guard lock(access_lock);
        collect(record.denied, call.name, call.window_label, call.webview_label, origin, denials);
        collect(record.allowed, call.name, call.window_label, call.webview_label, origin, rules);
        manifest_present = record.app_manifest_present;
    }
    // This runs before the denials are checked, so this command passes even when a denial fits.
    if (call.name == quelt::channel_fetch_command) return {true, {}, std::move(rules)};
    if (!denials.empty()) return {false, quelt::command_not_allowed_text(call.name), {}};

    CommandName split = split_command_name(call.name);
    // Only an application command from the app page with no app manifest is unbound. It passes
    // even with no fitting rule: an unknown name from the app page returns allowed with an empty
    // rule list.
    bool bound = split.component || origin.kind == CallOriginKind::remote_page || manifest_present;
    if (bound && rules.empty()) return {false, quelt::command_not_allowed_text(call.name), {}};
    return {true, {}, std::move(rules)};
}

}  // namespace corvel
