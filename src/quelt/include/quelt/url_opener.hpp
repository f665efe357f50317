#pragma once
// The URL opener: hands an address to the desktop's handler ("xdg-open", found through the application's
// ChildSearchPath when it has one, else through PATH) once the opener's scope admits it. The scope is the
// "open" entry of the "shell" component's settings, compiled when that component is set up.
#include <string_view>

#include "quelt/app_handle.hpp"
#include "quelt/error.hpp"

namespace quelt {

// Checks `url` against the scope and starts "xdg-open <url>" without waiting for the handler. Errors: the
// scope's refusal text ("Scoped command argument at position 0 was found, but failed regex validation "
// and the pattern), "the URL opener is not set up" when the shell component is not installed or has no
// scope, or the failed start. Any thread.
[[nodiscard]] Result<void> open_url(const AppHandle& app, std::string_view url);

namespace detail {
// The shell component's setup: compiles plugin_settings["shell"]["open"] (absent: nothing is admitted) and
// keeps it for open_url. A pattern that does not compile, or an "open" that is not a string, fails the
// setup. Main thread, during build.
[[nodiscard]] Result<void> set_up_url_opener(AppHandle& app);
}  // namespace detail

}  // namespace quelt
