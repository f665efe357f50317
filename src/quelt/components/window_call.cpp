/*
 * Helpers shared by the window and web-view command tables: choosing the window a call acts on,
 * and turning positions, sizes and monitors into the JSON objects the pages receive. monitor_json
 * nests the work area as its own position and size pair.
 */
#include "components/window_call.hpp"

namespace quelt::detail {

Result<Window> target_window(const CommandCall& call) {
    std::string label = call.site.window_label;
    const nlohmann::json& args = call.args;
    // Only a non-empty string label redirects the call. A missing, empty or non-string label
    // leaves it on the calling window.
    if (args.contains("label") && args["label"].is_string() && !args["label"].get<std::string>().empty())
        label = args["label"].get<std::string>();
    auto window = call.app.window(label);
    if (!window) return fail("window not found");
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
