#pragma once
// The access check as a calling document meets it: the document's origin is classified once, and the table's
// answer for every command name is worked out once per window and origin class, so that a call is one hash
// lookup. Only where a rule's pattern depends on more than the class (a port, say) is the document's own
// origin tested against it. Any thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "access/access_check.hpp"
#include "quelt/error.hpp"

namespace corvel {

// app page: the framework's own scheme; loopback address: http on 127.0.0.1, any port; loopback name: http on
// localhost, any port; other: everything else, opaque origins and addresses that do not parse included.
enum class OriginClass : std::uint8_t { app_page, loopback_address, loopback_name, other };

struct DocumentOrigin {
    OriginClass origin_class = OriginClass::other;
    CallOrigin origin;
};

DocumentOrigin classify_document_origin(std::string_view address);

enum class NameVerdict : std::uint8_t { allowed, refused, per_document };

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// The answers for one window (its window and web-view labels) and one origin class.
struct NameVerdicts {
    std::unordered_map<std::string, NameVerdict, StringHash, std::equal_to<>> by_name;
    // For a name without a key: application commands pass from the app page while no app manifest binds
    // them; everything else is refused.
    bool unnamed_app_commands_allowed = false;
};

NameVerdicts build_name_verdicts(const AccessRecord& record, std::string_view window_label,
                                 std::string_view webview_label, OriginClass origin_class);

// One calling document's check. Immutable; shares its verdicts with every document of the same window and
// class.
class DocumentAccess {
public:
    DocumentAccess(std::shared_ptr<const NameVerdicts> verdicts, DocumentOrigin origin,
                   std::string window_label, std::string webview_label, const AccessRecord& record,
                   std::mutex& access_lock);

    bool allows(std::string_view name) const;
    // Nothing when the call may go on; otherwise the refusal text as the error.
    quelt::Result<void> admit(std::string_view name) const;

private:
    std::shared_ptr<const NameVerdicts> verdicts_;
    DocumentOrigin origin_;
    std::string window_label_;
    std::string webview_label_;
    const AccessRecord* record_;
    std::mutex* access_lock_;
};

// The verdicts of each window and class, made on first use and kept for the application's lifetime.
class DocumentAccessCache {
public:
    DocumentAccessCache(const AccessRecord& record, std::mutex& access_lock)
        : record_(record), access_lock_(access_lock) {}

    std::shared_ptr<const DocumentAccess> document(std::string_view window_label,
                                                   std::string_view webview_label,
                                                   std::string_view origin_address) const;

private:
    const AccessRecord& record_;
    std::mutex& access_lock_;
    mutable std::mutex mutex_;
    mutable std::map<std::tuple<std::string, std::string, OriginClass>, std::shared_ptr<const NameVerdicts>,
                     std::less<>>
        verdicts_;
};

// The record behind its access lock, as the framework keeps it for the application's lifetime.
class GuardedAccess {
public:
    explicit GuardedAccess(AccessRecord record) : record_(std::move(record)), documents_(record_, lock_) {}
    GuardedAccess(const GuardedAccess&) = delete;
    GuardedAccess& operator=(const GuardedAccess&) = delete;

    CheckOutcome check(const PageCall& call) const { return check_page_call(record_, lock_, call); }
    // Nothing when the call may go on; otherwise the refusal text as the error. The shape of the framework's
    // check seam.
    quelt::Result<void> admit(const PageCall& call) const;
    const AccessRecord& record() const { return record_; }
    // The check of one calling document, for all of its calls.
    std::shared_ptr<const DocumentAccess> document(std::string_view window_label,
                                                   std::string_view webview_label,
                                                   std::string_view origin_address) const {
        return documents_.document(window_label, webview_label, origin_address);
    }

private:
    AccessRecord record_;
    mutable std::mutex lock_;
    DocumentAccessCache documents_;
};

}  // namespace corvel
