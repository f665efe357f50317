#pragma once
// GTK, GDK and WebKit objects belong to the thread that runs the event loop. A call from any other thread
// corrupts them quietly and fails far from its cause, so every function here that touches them checks the
// thread first, in release builds as in debug ones: the check is one read of a thread-local flag.
#include <source_location>

namespace quelt::detail {

extern constinit thread_local bool t_is_main_thread;

// Marks the calling thread as the one that runs the toolkit. Once, by the builder, before GTK starts.
void mark_main_thread();

// Writes which function ran on which thread to stderr and ends the process.
[[noreturn, gnu::cold]] void main_thread_violated(std::source_location where);

// Ends the process, naming the caller, unless called on the main thread.
inline void assert_main_thread(std::source_location where = std::source_location::current()) {
    if (!t_is_main_thread) [[unlikely]]
        main_thread_violated(where);
}

}  // namespace quelt::detail
