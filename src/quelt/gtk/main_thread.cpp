/*
 * Keeps the per-thread flag that assert_main_thread reads, sets it on the toolkit thread, and
 * reports a violation by naming the caller and the thread before aborting.
 */
#include "gtk/main_thread.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

namespace quelt::detail {

constinit thread_local bool t_is_main_thread = false;

void mark_main_thread() { t_is_main_thread = true; }

void main_thread_violated(std::source_location where) {
    char name[32] = "?";
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::fprintf(stderr, "quelt: %s (%s:%u) touches the toolkit off the main thread, on thread \"%s\"\n",
                 where.function_name(), where.file_name(), static_cast<unsigned>(where.line()), name);
    std::fflush(stderr);
    // Aborts instead of returning, as the [[noreturn]] declaration promises.
    std::abort();
}

}  // namespace quelt::detail
