#include "components/window_call.hpp"

#include <stdexcept>

namespace quelt::detail {

Window target_window(const CommandCall& call) {
    std::string label = call.site.window_label;
    if (call.args.contains("label") && call.args["label"].is_string() &&
        !call.args["label"].get<std::string>().empty())
        label = call.args["label"].get<std::string>();
    auto window = call.app.window(label);
    if (!window) throw std::runtime_error("window not found");
    return *window;
}

nlohmann::json position_json(PhysicalPosition p) { return {{"x", p.x}, {"y", p.y}}; }
nlohmann::json size_json(PhysicalSize s) { return {{"width", s.width}, {"height", s.height}}; }

nlohmann::json monitor_json(const Monitor& m) {
    return {{"name", m.name},
            {"position", position_json(m.position)},
            {"size", size_json(m.size)},
            {"workArea",
             {{"position", position_json(m.work_area_position)}, {"size", size_json(m.work_area_size)}}},
            {"scaleFactor", m.scale_factor}};
}

}  // namespace quelt::detail
