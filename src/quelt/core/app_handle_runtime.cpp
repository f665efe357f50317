/*
 * Forwards spawned tasks to the core's async runtime and reports whether the display is Wayland.
 */
#include "core/app_core.hpp"

namespace quelt {

void AppHandle::spawn(std::function<void()> task) const { core_->runtime.spawn(std::move(task)); }

bool AppHandle::is_wayland() const { return core_->wayland; }

}  // namespace quelt
