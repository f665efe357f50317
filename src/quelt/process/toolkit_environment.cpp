#include "quelt/toolkit_environment.hpp"

#include <cstdlib>
#include <string>

#include "process/drm_render_node.hpp"

namespace quelt {

namespace {

struct ToolkitVariable {
    const char* name;
    std::string (*value)();
};

// Each keeps a GL driver out of this process (see the header for why).
const ToolkitVariable kToolkitVariables[] = {
    // WebKit's GPU renderer would draw with EGL; the web views never use it.
    {"WEBKIT_DISABLE_DMABUF_RENDERER", [] { return std::string("1"); }},
    // GTK would load the GL driver to find the X visuals GL can draw to; nothing here draws with GL.
    {"GDK_GL", [] { return std::string("disable"); }},
    // Named here, the device the web processes get spares WebKit from bringing up EGL in this process to ask
    // the display which one it is.
    {"WEBKIT_WEB_RENDER_DEVICE_FILE", [] { return drm_render_node("/dev/dri"); }},
};

}  // namespace

void prepare_toolkit_environment() {
    // A list inherited from ourselves (a restart) stays, so that its names stay out of the children too.
    const char* inherited = std::getenv(kToolkitOnlyVariables);
    std::string added = inherited != nullptr ? inherited : "";
    bool changed = false;
    for (const ToolkitVariable& variable : kToolkitVariables) {
        if (std::getenv(variable.name) != nullptr)
            continue;  // the user's own choice stays, and reaches children
        ::setenv(variable.name, variable.value().c_str(), 1);
        if (!added.empty()) added += ':';
        added += variable.name;
        changed = true;
    }
    if (changed) ::setenv(kToolkitOnlyVariables, added.c_str(), 1);
}

}  // namespace quelt
