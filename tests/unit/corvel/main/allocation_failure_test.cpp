#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <string>

namespace {

TEST(AllocationFailure, AbortsWithOneLineNamingTheSize) {
    // Under a sanitizer the allocator itself stops a huge request unless it is told to fail it instead.
    FILE* pipe = ::popen(
        "ASAN_OPTIONS=allocator_may_return_null=1 TSAN_OPTIONS=allocator_may_return_null=1 "
        "exec " ALLOCATION_FAILURE_PROBE " 2>&1",
        "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    std::array<char, 256> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe)) {
        // The sanitizer's own note that it failed the request ("==PID==WARNING: …") is not ours.
        const std::string line = buffer.data();
        if (line.starts_with("==") && line.find("==WARNING:") != std::string::npos) continue;
        output += line;
    }
    const int status = ::pclose(pipe);
    EXPECT_EQ(output, "memory allocation of 4611686018427387904 bytes failed\n");
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
}

}  // namespace
