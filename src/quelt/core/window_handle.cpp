// The toolkit-free members of Window; its operations live in gtk/window_ops.cpp.
#include "quelt/app_handle.hpp"
#include "quelt/window.hpp"

namespace quelt {

Window::Window(std::shared_ptr<detail::AppCore> core, std::string label)
    : core_(std::move(core)), label_(std::move(label)) {}

AppHandle Window::app() const { return AppHandle(core_); }

}  // namespace quelt
