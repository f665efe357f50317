/*
 * Works out, per calling window and origin class, which command names pass, so most calls skip the
 * rule walk. classify_document_origin sorts an address into one of four classes.
 * build_name_verdicts folds each name's denied and allowed rules into allowed, refused or
 * per_document, using Fit to say whether a rule holds for every, no or some origins of the class.
 * DocumentAccessCache builds those verdicts once per window labels and class, and DocumentAccess
 * answers from them, running check_page_call only for per_document names.
 */
#include "access/document_access.hpp"

#include <vector>

namespace corvel {
namespace {

// none means no origin of the class fits; all means every one does; some means it depends on the
// exact origin, so only the full check can tell.
enum class Fit { none, all, some };

bool labels_fit(const AccessRule& rule, std::string_view window_label, std::string_view webview_label) {
    for (const auto& p : rule.webview_patterns)
        if (p.matches(webview_label)) return true;
    for (const auto& p : rule.window_patterns)
        if (p.matches(window_label)) return true;
    return false;
}

// Every origin of a loopback class differs from the others only in its port, so a pattern whose port
// matches everything fits all of the class or none of it, and one sample tells which.
Fit pattern_fit(const quelt::UrlPattern& pattern, OriginClass origin_class) {
    // The other class holds arbitrary origins, so no single sample can stand for all of them.
    if (origin_class == OriginClass::other) return Fit::some;
    // A pattern with a fixed port fits some ports of the class and not others.
    if (pattern.component(quelt::UrlComponent::port) != "*") return Fit::some;
    static const quelt::Url address_sample = *quelt::parse_url("http://127.0.0.1/");
    static const quelt::Url name_sample = *quelt::parse_url("http://localhost/");
    const auto& sample = origin_class == OriginClass::loopback_address ? address_sample : name_sample;
    return pattern.test(sample) ? Fit::all : Fit::none;
}

Fit origin_fit(const RuleOrigin& rule, OriginClass origin_class) {
    if (rule.kind == RuleOriginKind::app_page)
        return origin_class == OriginClass::app_page ? Fit::all : Fit::none;
    // A remote rule never fits an app-page document, just as origin_fits wants a remote-page call
    // for it.
    if (origin_class == OriginClass::app_page || !rule.url_pattern) return Fit::none;
    return pattern_fit(*rule.url_pattern, origin_class);
}

// The strongest fit among the rules of `name` that fit the labels.
Fit table_fit(const AccessTable& table, const std::string& name, std::string_view window_label,
              std::string_view webview_label, OriginClass origin_class) {
    auto it = table.find(name);
    if (it == table.end()) return Fit::none;
    Fit best = Fit::none;
    for (const AccessRule& rule : it->second) {
        if (!labels_fit(rule, window_label, webview_label)) continue;
        Fit fit = origin_fit(rule.origin, origin_class);
        // A rule that fits every origin decides the result at once.
        if (fit == Fit::all) return Fit::all;
        if (fit == Fit::some) best = Fit::some;
    }
    return best;
}

}  // namespace

DocumentOrigin classify_document_origin(std::string_view address) {
    DocumentOrigin out;
    out.origin = classify_call_origin(address);
    if (out.origin.kind == CallOriginKind::app_page) {
        out.origin_class = OriginClass::app_page;
    } else if (out.origin.url && out.origin.url->scheme() == "http") {
        const std::string host = out.origin.url->hostname();
        if (host == "127.0.0.1") out.origin_class = OriginClass::loopback_address;
        if (host == "localhost") out.origin_class = OriginClass::loopback_name;
    }
    return out;
}

NameVerdicts build_name_verdicts(const AccessRecord& record, std::string_view window_label,
                                 std::string_view webview_label, OriginClass origin_class) {
    NameVerdicts out;
    // This mirrors check_page_call for names without a key: they pass only from the app page, and
    // only while no app manifest exists.
    out.unnamed_app_commands_allowed = origin_class == OriginClass::app_page && !record.app_manifest_present;
    std::vector<const std::string*> names;
    for (const auto& [name, rules] : record.allowed) names.push_back(&name);
    for (const auto& [name, rules] : record.denied)
        if (!record.allowed.contains(name)) names.push_back(&name);
    for (const std::string* name : names) {
        const Fit denied = table_fit(record.denied, *name, window_label, webview_label, origin_class);
        const Fit allowed = table_fit(record.allowed, *name, window_label, webview_label, origin_class);
        // This is the same binding test as check_page_call, where any class but app_page stands
        // for a remote-page call.
        const bool bound = split_command_name(*name).component || origin_class != OriginClass::app_page ||
                           record.app_manifest_present;
        NameVerdict verdict = NameVerdict::refused;
        // Order matters here. A denial fitting every origin refuses first. Next, a bound name with
        // no fitting allowed rule is refused whatever the denials. Any remaining partial fit
        // defers to the document. The rest (no denial, and either a full allowed fit or an unbound
        // name) passes.
        if (denied == Fit::all) {
            verdict = NameVerdict::refused;
        } else if (allowed == Fit::none && bound) {
            verdict = NameVerdict::refused;
        } else if (denied == Fit::some || allowed == Fit::some) {
            verdict = NameVerdict::per_document;
        } else {
            verdict = NameVerdict::allowed;
        }
        out.by_name.emplace(*name, verdict);
    }
    return out;
}

// Keeps raw pointers to the record and the lock, so both must outlive this object.
DocumentAccess::DocumentAccess(std::shared_ptr<const NameVerdicts> verdicts, DocumentOrigin origin,
                               std::string window_label, std::string webview_label,
                               const AccessRecord& record, std::mutex& access_lock)
    : verdicts_(std::move(verdicts)),
      origin_(std::move(origin)),
      window_label_(std::move(window_label)),
      webview_label_(std::move(webview_label)),
      record_(&record),
      access_lock_(&access_lock) {}

bool DocumentAccess::allows(std::string_view name) const {
    // This runs before the lookup, since check_page_call lets this command through even when it is
    // denied.
    if (name == quelt::channel_fetch_command) return true;
    auto it = verdicts_->by_name.find(name);
    if (it == verdicts_->by_name.end())
        return verdicts_->unnamed_app_commands_allowed && !split_command_name(name).component;
    if (it->second != NameVerdict::per_document) return it->second == NameVerdict::allowed;
    PageCall call{name, window_label_, webview_label_, origin_.origin.address};
    // Hands over the origin that was classified once, so the address is not parsed again on each
    // call.
    return check_page_call(*record_, *access_lock_, call, origin_.origin).allowed;
}

quelt::Result<void> DocumentAccess::admit(std::string_view name) const {
    if (allows(name)) return {};
    return quelt::fail(quelt::command_not_allowed_text(name));
}

std::shared_ptr<const DocumentAccess> DocumentAccessCache::document(std::string_view window_label,
                                                                    std::string_view webview_label,
                                                                    std::string_view origin_address) const {
    DocumentOrigin origin = classify_document_origin(origin_address);
    std::shared_ptr<const NameVerdicts> verdicts;
    {
        std::lock_guard lock(mutex_);
        auto key =
            std::make_tuple(std::string(window_label), std::string(webview_label), origin.origin_class);
        auto it = verdicts_.find(key);
        if (it == verdicts_.end()) {
            // Taken only on a cache miss, nested inside the cache mutex, while the record's tables
            // are read.
            std::lock_guard access(access_lock_);
            auto built = std::make_shared<const NameVerdicts>(
                build_name_verdicts(record_, window_label, webview_label, origin.origin_class));
            it = verdicts_.emplace(std::move(key), std::move(built)).first;
        }
        verdicts = it->second;
    }
    return std::make_shared<const DocumentAccess>(std::move(verdicts), std::move(origin),
                                                  std::string(window_label), std::string(webview_label),
                                                  record_, access_lock_);
}

quelt::Result<void> GuardedAccess::admit(const PageCall& call) const {
    CheckOutcome outcome = check(call);
    if (outcome.allowed) return {};
    return quelt::fail(std::move(outcome.refusal));
}

}  // namespace corvel
