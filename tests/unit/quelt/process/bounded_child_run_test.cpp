/*
 * Tests run_bounded_child, which starts a program with arguments, optional extra environment and a
 * working directory, collects its stdout and stderr, and waits within a timeout. The sh helper
 * builds a request that runs a script under /bin/sh -c. The cases cover draining both pipes at
 * once, environment and directory handling, exit status, descendants that keep the pipes open,
 * having no controlling terminal, lookup through PATH, a failed start, and the text describing a
 * bound.
 */
#include "quelt/bounded_child_run.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "test_support.hpp"

namespace {

using corvel::test::read_file;
using corvel::test::TempDir;
using quelt::BoundedChildRequest;
using quelt::run_bounded_child;

quelt::BoundedChildRequest sh(std::string script) {
    quelt::BoundedChildRequest request;
    request.program = "/bin/sh";
    request.args = {"-c", std::move(script)};
    return request;
}

// Each stream receives 64 × 32768 bytes, 2 MiB. A runner reading one pipe to its end before the
// other would leave the child blocked on the other pipe's full buffer until the timeout.
TEST(BoundedChildRun, LargeOutputOnBothStreamsDoesNotStall) {
    // Far beyond a pipe's buffer on each stream, written alternately.
    auto request =
        sh("i=0; while [ $i -lt 64 ]; do head -c 32768 /dev/zero | tr '\\0' o; "
           "head -c 32768 /dev/zero | tr '\\0' e >&2; i=$((i+1)); done");
    // 256 short-lived processes; a busy machine can take longer than the default bound to start them all.
    request.timeout = std::chrono::seconds(120);
    const auto run = quelt::run_bounded_child(request);
    ASSERT_TRUE(run.has_value()) << run.error().message;
    EXPECT_TRUE(run->exited_with_success());
    EXPECT_EQ(run->stdout_bytes, std::string(64 * 32768, 'o'));
    EXPECT_EQ(run->stderr_bytes, std::string(64 * 32768, 'e'));
}

TEST(BoundedChildRun, InputIsEmptyAndEnvironmentAndDirectoryAreApplied) {
    TempDir dir;
    ::setenv("CORVEL_TEST_INHERITED", "inherited", 1);
    ::setenv("CORVEL_TEST_REPLACED", "old", 1);
    auto request =
        sh("wc -c; printf '%s,%s,%s,' \"$CORVEL_TEST_INHERITED\" \"$CORVEL_TEST_REPLACED\" "
           "\"$CORVEL_TEST_ADDED\"; pwd; env | grep -c '^CORVEL_TEST_REPLACED='");
    request.extra_env = {{"CORVEL_TEST_REPLACED", "new"}, {"CORVEL_TEST_ADDED", "added"}};
    request.cwd = dir.path().string();
    const auto run = quelt::run_bounded_child(request);
    ::unsetenv("CORVEL_TEST_INHERITED");
    ::unsetenv("CORVEL_TEST_REPLACED");
    ASSERT_TRUE(run.has_value()) << run.error().message;
    EXPECT_EQ(run->stdout_bytes, "0\ninherited,new,added," + dir.path().string() + "\n1\n");
}

TEST(BoundedChildRun, ExitStatusIsReported) {
    const auto run = quelt::run_bounded_child(sh("echo out; echo err >&2; exit 3"));
    ASSERT_TRUE(run.has_value()) << run.error().message;
    EXPECT_FALSE(run->exited_with_success());
    ASSERT_TRUE(WIFEXITED(run->wait_status));
    EXPECT_EQ(WEXITSTATUS(run->wait_status), 3);
    EXPECT_EQ(run->stdout_bytes, "out\n");
    EXPECT_EQ(run->stderr_bytes, "err\n");
}

TEST(BoundedChildRun, ADescendantHoldingThePipesDoesNotHoldTheWait) {
    TempDir dir;
    // The background sleep keeps both pipes open after the child itself has ended.
    auto request = sh("sleep 1000 & echo $$ > '" + (dir.path() / "pgid").string() + "'; echo done");
    request.timeout = std::chrono::milliseconds(30'000);
    const auto run = quelt::run_bounded_child(request);
    ASSERT_TRUE(run.has_value()) << run.error().message;
    EXPECT_FALSE(run->timed_out);
    EXPECT_TRUE(run->exited_with_success());
    EXPECT_EQ(run->stdout_bytes, "done\n");
    ::kill(-std::stoi(read_file(dir.path() / "pgid")), SIGKILL);  // the leftover sleep
}

TEST(BoundedChildRun, ChildHasNoControllingTerminal) {
    // Opening /dev/tty in a subshell fails, which shows the child has no controlling terminal.
    const auto run =
        quelt::run_bounded_child(sh("if (exec 9</dev/tty) 2>/dev/null; then echo tty; else echo none; fi"));
    ASSERT_TRUE(run.has_value()) << run.error().message;
    EXPECT_EQ(run->stdout_bytes, "none\n");
}

TEST(BoundedChildRun, ProgramIsFoundThroughPath) {
    quelt::BoundedChildRequest request;
    // A bare program name is found by searching PATH.
    request.program = "printf";
    request.args = {"%s", "found"};
    const auto run = quelt::run_bounded_child(request);
    ASSERT_TRUE(run.has_value()) << run.error().message;
    EXPECT_EQ(run->stdout_bytes, "found");
}

TEST(BoundedChildRun, MissingWorkingDirectoryFailsToStart) {
    auto request = sh("true");
    request.cwd = "/nonexistent/corvel-test-dir";
    const auto run = quelt::run_bounded_child(request);
    ASSERT_FALSE(run.has_value());
    // The start failure comes back as an error carrying the system's text for the missing
    // directory.
    EXPECT_EQ(run.error().message, "No such file or directory");
}

TEST(BoundedChildRun, DescribesTheBound) {
    // 10000 ms is described in whole seconds, while 250 ms stays in milliseconds.
    EXPECT_EQ(quelt::describe_bound(std::chrono::milliseconds(10'000)), "10 s");
    EXPECT_EQ(quelt::describe_bound(std::chrono::milliseconds(250)), "250 ms");
}

}  // namespace
