#include "quelt/toolkit_environment.hpp"

#include <cstdlib>

namespace quelt {

void prepare_toolkit_environment() {
    constexpr const char* kName = "WEBKIT_DISABLE_DMABUF_RENDERER";
    if (std::getenv(kName) != nullptr) return;  // the user's own choice stays, and reaches children as theirs
    ::setenv(kName, "1", 1);
    ::setenv(kToolkitOnlyVariables, kName, 1);
}

}  // namespace quelt
