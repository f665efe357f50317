// The tests write to children that may have gone, as the shell does; like the shell they ignore SIGPIPE.
#include <gtest/gtest.h>

#include "quelt/child_process.hpp"

int main(int argc, char** argv) {
    quelt::ignore_sigpipe();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
