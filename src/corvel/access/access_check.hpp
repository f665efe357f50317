#pragma once
// The access check every page command call passes before any handler runs: which origin the calling page
// has, which rules of the access table fit the call, and whether the call goes on or is refused.
// Any thread; the check takes the access lock only while it looks the rules up.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/access_record.hpp"
#include "quelt/command_refusal.hpp"
#include "quelt/url.hpp"

namespace corvel {

// The address under which the framework serves the embedded front end, and the scheme it serves it on.
inline constexpr std::string_view app_page_address = "quelt://localhost/";
inline constexpr std::string_view app_page_scheme = "quelt";
inline constexpr std::string_view app_page_host = "localhost";

enum class CallOriginKind { app_page, remote_page };

struct CallOrigin {
    CallOriginKind kind = CallOriginKind::remote_page;
    std::string address;  // as the call carried it
    std::optional<quelt::Url>
        url;  // the parsed address; absent when it does not parse (then nothing matches)
};

CallOrigin classify_call_origin(std::string_view address);

// The rules of `name` that fit the call, in stored order; empty when the name has no key or none fits.
std::vector<const AccessRule*> matching_rules(const AccessTable& table, std::string_view name,
                                              std::string_view window_label, std::string_view webview_label,
                                              const CallOrigin& origin);

// A requested name split as the routing sees it: a component command ("plugin:<component>|<command>") or an
// application command (any other name; then `command` is the whole name).
struct CommandName {
    bool component = false;
    std::string_view plugin;
    std::string_view command;
};
CommandName split_command_name(std::string_view name);

struct PageCall {
    std::string_view name;
    std::string_view window_label;
    std::string_view webview_label;
    std::string_view address;  // the calling document's origin as a URL, as the web process recorded it
};

struct CheckOutcome {
    bool allowed = false;
    std::string refusal;                   // "Command {} not allowed by ACL" when refused
    std::vector<const AccessRule*> rules;  // the fitting rules; they live as long as the record
};

CheckOutcome check_page_call(const AccessRecord& record, std::mutex& access_lock, const PageCall& call);
// The same with the caller's origin already classified (`call.address` is then not read).
CheckOutcome check_page_call(const AccessRecord& record, std::mutex& access_lock, const PageCall& call,
                             const CallOrigin& origin);

}  // namespace corvel
