#pragma once
// One tray on the session bus: a StatusNotifierItem showing a TrayView, with its menu as a dbusmenu. The
// application's trays (quelt/tray.hpp) and the pages' trays (the "tray" component) are both this.
#include <functional>
#include <memory>

#include "components/page_tray.hpp"
#include "core/app_core.hpp"

namespace quelt::detail {

// Both run on the main thread, after the panel has its answer. Either may be unset.
struct TrayHandlers {
    // An enabled item that is no submenu was clicked; a check item has been toggled already.
    std::function<void(const std::shared_ptr<AppCore>&, const PageMenuItem&)> on_menu_click;
    std::function<void(const std::shared_ptr<AppCore>&, TrayButton)> on_icon_click;
};

// Puts a tray showing `view` on the session bus and registers it with the StatusNotifierWatcher. Every
// D-Bus step is bounded; with no session bus or no watcher it fails and nothing is left behind. From then on
// `view` is read on the main thread only. Not the main thread: it waits for the main thread once, to export
// the objects there so that the panel's calls arrive on it, and the bus calls block their caller. The tray
// leaves the bus when the last reference to it goes (any thread).
[[nodiscard]] Result<std::shared_ptr<StatusItem>> publish_status_item(const AppHandle& app,
                                                                      std::shared_ptr<TrayView> view,
                                                                      TrayHandlers handlers);

// What part of the view changed, so the panel is told to read it again.
enum class TrayChange { title, tooltip, icon, menu, status, menu_on_left_click };

// Main thread; after the change to the view.
void status_item_changed(StatusItem& item, TrayChange change);

}  // namespace quelt::detail
