// The toolkit's thread check: silent on the thread that was marked, and off it an end with a line that
// names the function.
#include "gtk/main_thread.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace {

void touches_the_toolkit() { quelt::detail::assert_main_thread(); }

TEST(MainThreadCheck, PassesOnTheMarkedThreadAndEndsTheProcessElsewhere) {
    EXPECT_DEATH(touches_the_toolkit(), "touches_the_toolkit.*touches the toolkit off the main thread");
    std::thread([] {
        quelt::detail::mark_main_thread();
        touches_the_toolkit();
    }).join();
    EXPECT_DEATH(std::thread([] { touches_the_toolkit(); }).join(), "off the main thread");
}

}  // namespace
