/*
 * Runs the probe with stderr merged into the pipe and checks for exactly one line of output, then
 * for death by SIGABRT. The "exec" makes the shell become the probe, so the status from pclose is
 * the probe's own.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <string>

namespace {

TEST(AllocationFailure, AbortsWithOneLineNamingTheSize) {
    FILE* pipe = ::popen("exec " ALLOCATION_FAILURE_PROBE " 2>&1", "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    std::array<char, 256> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe)) output += buffer.data();
    const int status = ::pclose(pipe);
    EXPECT_EQ(output, "memory allocation of 4611686018427387904 bytes failed\n");
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
}

}  // namespace
