#pragma once
// Showing a message dialog from the main thread. Toolkit side; main thread only.
#include <functional>

#include "core/app_core.hpp"
#include "quelt/message_dialog.hpp"

namespace quelt::detail {

// Shows the dialog (modal to options.parent when that window exists) and returns at once; `on_choice`
// runs once on the main thread with the user's answer, or with the dismissal choice when the dialog is
// closed or destroyed without one.
void present_message_dialog(AppCore& core, MessageDialogOptions options,
                            std::function<void(DialogChoice)> on_choice);

}  // namespace quelt::detail
