#include "update/startup_update_start.hpp"

#include <memory>
#include <utility>

#include "quelt/window_config.hpp"
#include "update/run_startup_update.hpp"

namespace corvel {

namespace {

// Main thread only: armed by the setup hook, taken by the first page load that starts the check.
struct ArmedStartupUpdate {
    std::filesystem::path data_dir;
    bool started = false;
};

}  // namespace

void arm_startup_update(const quelt::AppHandle& app, std::filesystem::path data_dir) {
    (void)app.manage(std::make_shared<ArmedStartupUpdate>(ArmedStartupUpdate{std::move(data_dir)}));
}

bool starts_startup_update(std::string_view label, quelt::PageLoadEvent::Kind kind) {
    return label == quelt::kMainWindowLabel && kind == quelt::PageLoadEvent::Kind::Finished;
}

void on_start_page_load(const quelt::Window& window, const quelt::PageLoadEvent& event) {
    if (!starts_startup_update(window.label(), event.kind)) return;
    auto app = window.app();
    auto armed = app.try_state<ArmedStartupUpdate>();
    if (!armed || std::exchange(armed->started, true)) return;
    app.spawn([app, data_dir = armed->data_dir] { run_startup_update(app, data_dir); });
}

}  // namespace corvel
