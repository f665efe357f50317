#pragma once
// The one place a GLib error becomes the framework's: its message, after what failed.
#include <glib.h>

#include <string>
#include <string_view>

#include "quelt/error.hpp"

namespace quelt::detail {

// The error's message, or "unknown error" when GLib gave none. Does not free it (g_autoptr does).
inline std::string glib_error_text(const GError* error) {
    return error != nullptr && error->message != nullptr ? error->message : "unknown error";
}

// "<what>: <the error's message>", or the message alone when `what` is empty.
inline std::unexpected<Error> glib_fail(const GError* error, std::string_view what = {}) {
    if (what.empty()) return fail(glib_error_text(error));
    return fail(std::string(what) + ": " + glib_error_text(error));
}

}  // namespace quelt::detail
