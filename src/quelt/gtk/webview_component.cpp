// The "webview" component: the page commands on web views. Every window holds one web view that fills it
// and bears its label. Main thread.
#include "components/builtin_components.hpp"
#include "components/window_call.hpp"

namespace quelt::detail {

Handled answer_webview_command(const CommandCall& call, Responder responder) {
    if (call.name == "get_all_webviews") {
        auto out = nlohmann::json::array();
        for (const auto& w : call.app.windows())
            out.push_back({{"label", w.label()}, {"windowLabel", w.label()}});
        responder.resolve(out);
        return true;
    }
    if (call.name != "webview_position" && call.name != "webview_size" &&
        call.name != "internal_toggle_devtools")
        return false;
    auto window = target_window(call);
    if (!window) return std::unexpected(window.error());
    Result<nlohmann::json> answer = position_json({0, 0});  // the web view fills its window
    if (call.name == "webview_size") answer = answer_of(window->inner_size());
    if (call.name == "internal_toggle_devtools") answer = answer_of(window->toggle_devtools());
    if (!answer) return std::unexpected(answer.error());
    responder.resolve(*answer);
    return true;
}

}  // namespace quelt::detail
