#include <exception>

#include "core/app_core.hpp"
#include "ipc/command_route.hpp"
#include "quelt/command_refusal.hpp"

namespace quelt::detail {

namespace {

std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

void route_call(const std::shared_ptr<AppCore>& core, CallSite site, const std::string& args_json,
                Responder& responder, const DocumentAccessCheck* document_check) {
    DocumentAccessCheck made;
    if (!document_check && core->access_check) {
        made = core->access_check(CallerDocument{site.window_label, site.webview_label, site.origin});
        document_check = &made;
    }
    if (document_check && *document_check) {
        if (auto refusal = (*document_check)(site.command)) {
            responder.reject(*refusal);
            return;
        }
    }
    nlohmann::json args = args_json.empty() ? nlohmann::json::object() : nlohmann::json::parse(args_json);
    if (args.is_null()) args = nlohmann::json::object();
    auto route = route_command(site.command);
    CommandCall call{route.command, std::move(site), std::move(args), AppHandle(core)};
    if (route.is_component) {
        const Component* component = nullptr;
        for (const auto& c : core->components)
            if (c.name == route.component) component = &c;
        if (!component) {
            responder.reject(plugin_not_found_text(route.component));
            return;
        }
        if (!component->commands || !component->commands(call, responder)) {
            responder.reject(command_not_found_text(route.command));
        }
        return;
    }
    if (!core->command_handler || !core->command_handler(call, responder)) {
        responder.reject(command_not_found_text(call.site.command));
    }
}

}  // namespace

void dispatch_page_call(const std::shared_ptr<AppCore>& core, CallSite site, const std::string& args_json,
                        Responder responder,
                        std::shared_ptr<const DocumentAccessCheck> document_check) noexcept {
    try {
        route_call(core, std::move(site), args_json, responder, document_check.get());
    } catch (...) {
        try {
            responder.reject(describe(std::current_exception()));
        } catch (...) {
            // Nothing is left to tell the page with; the responder's own drop answers it.
        }
    }
}

}  // namespace quelt::detail
