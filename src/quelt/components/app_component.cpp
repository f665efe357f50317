// The "app" component: what the application is, and the pages' listener registrations. Main thread.
#include <memory>

#include "components/builtin_components.hpp"
#include "core/app_listeners.hpp"

namespace quelt::detail {

namespace {

// Answers the fixed identity queries directly. Any other name goes to the listener registry, but
// only when setup has stored one in the app's state; otherwise the call is reported as not
// handled.
Handled answer_app(const CommandCall& call, Responder responder) {
    if (call.name == "version")
        responder.resolve(call.app.version());
    else if (call.name == "name")
        responder.resolve(call.app.product_name());
    else if (call.name == "identifier")
        responder.resolve(call.app.identifier());
    else if (call.name == "quelt_version")
        responder.resolve(kFrameworkVersion);
    else if (call.name == "supports_multiple_windows")
        responder.resolve(true);
    else if (call.name == "bundle_type")
        responder.resolve(nullptr);
    else if (auto listeners = call.app.try_state<AppListenerRegistry>())
        return answer_app_listener_command(*listeners, call, responder);
    else
        return false;
    // Reached by every branch that resolved the responder.
    return true;
}

}  // namespace

Component app_component() {
    return Component{.name = "app",
                     .setup = [](AppHandle& app) -> Result<void> {
                         // The registry is created once, at setup, so answer_app's try_state
                         // lookup finds it for every later call.
                         app.manage(std::make_shared<AppListenerRegistry>());
                         return {};
                     },
                     .commands = answer_app};
}

}  // namespace quelt::detail
