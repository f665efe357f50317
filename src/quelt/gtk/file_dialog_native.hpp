#pragma once
// File choosers for pages: GtkFileChooserNative (the desktop's portal where GTK uses one, else GTK's own
// chooser), modal to the calling window, answered from its response signal (no nested main loop). A window
// shows at most one; it goes, answered as cancelled, when the window's page leaves or the window is
// destroyed. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "components/file_dialog_options.hpp"
#include "core/app_core.hpp"

namespace quelt::detail {

struct NativeWindow;

// The paths chosen, or nullopt when the dialog was cancelled or went away.
using FileDialogDone = std::function<void(std::optional<std::vector<std::string>> chosen)>;

// Shows the chooser over the window `label` and returns at once; `on_done` runs once, later, on the main
// thread. Refused with "window not found", or kFileDialogAlreadyOpenText while the window shows one.
[[nodiscard]] Result<void> present_file_dialog(const std::shared_ptr<AppCore>& core, const std::string& label,
                                               FileDialogOptions options, FileDialogDone on_done);

// Destroys the window's chooser, if it shows one; its caller hears nullopt.
void close_file_dialog(NativeWindow& window);

}  // namespace quelt::detail
