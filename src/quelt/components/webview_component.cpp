// The "webview" component: the page commands on web views. Every window holds one web view that fills it
// and bears its label. Main thread.
#include "components/builtin_components.hpp"
#include "components/window_call.hpp"

namespace quelt::detail {

bool answer_webview_command(const CommandCall& call, Responder& responder) {
    if (call.name == "get_all_webviews") {
        auto out = nlohmann::json::array();
        for (const auto& w : call.app.windows())
            out.push_back({{"label", w.label()}, {"windowLabel", w.label()}});
        responder.resolve(out);
        return true;
    }
    if (call.name == "webview_position") {
        target_window(call);
        responder.resolve(position_json({0, 0}));  // the web view fills its window
        return true;
    }
    if (call.name == "webview_size") {
        responder.resolve(unwrap(target_window(call).inner_size()));
        return true;
    }
    if (call.name == "internal_toggle_devtools") {
        responder.resolve(unwrap(target_window(call).toggle_devtools()));
        return true;
    }
    return false;
}

}  // namespace quelt::detail
