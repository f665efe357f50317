/*
 * Sets WEBKIT_DISABLE_DMABUF_RENDERER to 1 unless the variable already exists.
 */
#include "quelt/toolkit_environment.hpp"

#include <cstdlib>

namespace quelt {

void prepare_toolkit_environment() {
    constexpr int kKeepTheUsersValue = 0;
    ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", kKeepTheUsersValue);
}

}  // namespace quelt
