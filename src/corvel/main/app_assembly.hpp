#pragma once
// Turning the start-up record into what the framework is built from, and installing the handlers.
#include <memory>

#include "config/app_context.hpp"
#include "quelt/app.hpp"

namespace corvel {

// Moves the record into the framework's Context: identity, windows, the app-page server over the embedded
// assets, the default icon and the component settings. The access part goes to `access_check_from`.
quelt::Context framework_context_from(AppContext& context);

// The access check over the record's access part, kept behind its own lock for the application's lifetime.
quelt::AccessCheck access_check_from(AccessRecord record);

}  // namespace corvel
