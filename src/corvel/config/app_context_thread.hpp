#pragma once
// Builds the start-up record on a thread of its own with an 8 MiB stack and waits for it. Called by program
// entry on the main thread before the application is built; blocks until the builder thread ends (the build
// is constant data only, so it cannot hang).
#include "config/app_context.hpp"
#include "quelt/error.hpp"

namespace corvel {

inline constexpr const char* kContextThreadName = "generated quelt context creation";
inline constexpr std::size_t kContextThreadStackSize = 8 * 1024 * 1024;

using AppContextBuilder = AppContext (*)(EmbeddedAssetTable);

// Errors, each for program entry to print before it exits with 101:
//   "unable to create thread with 8MiB stack: <system error>"
//   "failed to wait for thread 'generated quelt context creation': <system error>"
//   "the generated context failed during creation" (the builder threw; the thread has already written its own
//   report, with the thread's name and the builder's error, to standard error)
[[nodiscard]] quelt::Result<AppContext> build_app_context_on_thread(
    EmbeddedAssetTable assets, AppContextBuilder builder = build_app_context);

}  // namespace corvel
