/*
 * Exercises spawn_child and the child handle against real shell programs: each test starts a
 * child, drains its event receiver with collect, then checks the lines of each stream, the
 * terminated event, whether the channel closed, and that the pid was reaped and left nothing in
 * /proc. Output arrives in events whose data is unpacked with for_each_child_line. Terminated
 * comes at the reap, so it can come before the pipes close while a descendant still holds them.
 * Stdin writes, kill, send_signal and with_unreaped_pid are checked both before and after the
 * reap, along with groups, parent-death signals, environment, descriptors, signal masks and
 * working directory.
 */
#include "quelt/child_process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process_test_support.hpp"
#include "quelt/paths.hpp"

namespace quelt {
namespace {

using corvel::test::collect;
using corvel::test::spawn_shell;

// No zombie and no live process may be left behind for a pid we started.
void expect_gone(int pid) {
    // Cleared first so that the ECHILD checked below can only come from this waitpid. With
    // WNOHANG, -1/ECHILD means the pid is no longer a child of ours, so it was already reaped; a
    // missing /proc entry means no live process and no zombie.
    errno = 0;
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid)));
}

// name becomes the instantiated test's suffix, script runs under the shell, and out and err are
// the lines expected on each stream, in order.
struct OutputCase {
    const char* name;
    const char* script;
    std::vector<std::string> out;
    std::vector<std::string> err;
};

// Lets gtest show the script in failure messages in place of the struct's raw bytes.
void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.script; }

class ChildOutputTest : public ::testing::TestWithParam<OutputCase> {};

// terminated_was_last requires every line event to be delivered before terminated; closed requires
// the channel to end once the pipes are drained.
TEST_P(ChildOutputTest, DeliversEveryLineInOrderBeforeTerminated) {
    const auto& param = GetParam();
    auto [child, events] = spawn_shell(param.script);
    auto output = collect(events);
    EXPECT_EQ(output.out, param.out);
    EXPECT_EQ(output.err, param.err);
    EXPECT_TRUE(output.errors.empty());
    ASSERT_TRUE(output.terminated);
    EXPECT_TRUE(output.terminated_was_last);
    EXPECT_TRUE(output.closed);
    EXPECT_EQ(output.terminated->code, 0);
    EXPECT_TRUE(child->reaped());
    expect_gone(child->pid());
}

// The doubled backslashes reach printf as its own escapes. Together the cases show that a final
// line without a newline is still delivered, that empty lines stay, that "\r" and invalid UTF-8
// bytes pass through unchanged, and that a silent program yields no lines.
INSTANTIATE_TEST_SUITE_P(
    Lines, ChildOutputTest,
    ::testing::Values(
        OutputCase{"plain", "echo one; echo two", {"one", "two"}, {}},
        OutputCase{"no_final_newline", "printf 'a\\nlast'", {"a", "last"}, {}},
        OutputCase{"empty_lines", "printf 'a\\n\\nb\\n\\n\\nc\\n'", {"a", "", "b", "", "", "c"}, {}},
        OutputCase{"only_newline", "printf '\\n'", {""}, {}}, OutputCase{"nothing", "true", {}, {}},
        OutputCase{"carriage_return_kept", "printf 'x\\r\\n'", {"x\r"}, {}},
        OutputCase{"stderr_without_newline", "printf 'e1\\ne2' >&2", {}, {"e1", "e2"}},
        OutputCase{"both_streams", "echo o1; echo e1 >&2; echo o2; echo e2 >&2", {"o1", "o2"}, {"e1", "e2"}},
        OutputCase{"invalid_utf8_bytes_kept", "printf '\\377\\376\\n'", {"\xff\xfe"}, {}}),
    [](const auto& info) { return info.param.name; });

// The two pipes are read separately, so only the order within each stream is checked, here over
// 2000 lines each.
TEST(ChildProcess, KeepsOrderWithinEachStreamWhenInterleaved) {
    auto [child, events] =
        spawn_shell("i=1; while [ $i -le 2000 ]; do echo out$i; echo err$i >&2; i=$((i+1)); done");
    auto output = collect(events);
    ASSERT_EQ(output.out.size(), 2000u);
    ASSERT_EQ(output.err.size(), 2000u);
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(output.out[i], "out" + std::to_string(i + 1));
        ASSERT_EQ(output.err[i], "err" + std::to_string(i + 1));
    }
}

// Writes 1 MiB without a newline to each stream. Stdout drops the long line and reports it once,
// while stderr keeps it in cap-sized pieces.
TEST(ChildProcess, CapsLongLinesSplittingStderrAndDroppingStdout) {
    auto [child, events] = spawn_shell(
        "head -c 1048576 /dev/zero | tr '\\0' x; echo; echo after;"
        "head -c 1048576 /dev/zero | tr '\\0' e >&2; echo >&2; echo after >&2");
    auto output = collect(events);
    EXPECT_EQ(output.out, std::vector<std::string>{"after"});
    ASSERT_EQ(output.errors.size(), 1u);
    EXPECT_NE(output.errors[0].find("stdout longer than 65536 bytes were dropped"), std::string::npos)
        << output.errors[0];
    // Nothing of a long standard-error line is lost: it comes in pieces of the cap.
    ASSERT_EQ(output.err.size(), 1048576 / kMaxChildLineBytes + 1);
    for (std::size_t i = 0; i + 1 < output.err.size(); ++i) {
        ASSERT_EQ(output.err[i], std::string(kMaxChildLineBytes, 'e'));
    }
    EXPECT_EQ(output.err.back(), "after");
}

// err_events counts the events and err counts the lines. For 200000 lines, fewer than 20000 events
// means each event carries the lines of a whole read, not one line.
TEST(ChildProcess, HandsLinesOverPerReadNotPerLine) {
    auto [child, events] = spawn_shell("seq 1 200000 >&2");
    auto output = collect(events);
    ASSERT_EQ(output.err.size(), 200000u);
    EXPECT_EQ(output.err.back(), "200000");
    EXPECT_LT(output.err_events, output.err.size() / 10);
}

// Checks every one of a million lines, in order, so that nothing is lost or reordered at this
// volume.
TEST(ChildProcess, LosesNoneOfAMillionStderrLines) {
    auto [child, events] = spawn_shell("seq 1 1000000 >&2");
    auto output = collect(events);
    ASSERT_EQ(output.err.size(), 1000000u);
    for (std::size_t i = 0; i < output.err.size(); ++i) ASSERT_EQ(output.err[i], std::to_string(i + 1));
    ASSERT_TRUE(output.terminated);
    EXPECT_EQ(output.terminated->code, 0);
}

// code and signal are optional, and exactly one is expected. "kill -TERM $$" makes the shell
// signal itself, so the end is reported as SIGTERM with no code.
TEST(ChildProcess, ReportsExitCodeAndSignal) {
    struct Case {
        const char* script;
        std::optional<int> code, signal;
    };
    // Through the supervisor, the end is the supervisor's, which ends as the program did.
    for (bool supervised : {false, true}) {
        for (const auto& c : {Case{"exit 7", 7, std::nullopt}, Case{"exit 0", 0, std::nullopt},
                              Case{"kill -TERM $$", std::nullopt, SIGTERM}}) {
            SCOPED_TRACE(std::string(c.script) + (supervised ? " (supervised)" : ""));
            // The fields are the program, its arguments, added environment pairs and an optional
            // working directory.
            ChildCommand command{"/bin/sh", {"-c", c.script}, {}, std::nullopt};
            if (supervised) command.supervisor = std::filesystem::path(QUELT_TEST_SUPERVISOR);
            auto [child, events] = spawn_child(command).value();
            auto output = collect(events);
            ASSERT_TRUE(output.terminated);
            EXPECT_EQ(output.terminated->code, c.code);
            EXPECT_EQ(output.terminated->signal, c.signal);
            expect_gone(child->pid());
        }
    }
}

// exec makes the sleep the pid itself, and waiting for "started" makes sure the shell ran before
// the kill. Afterwards write_stdin must fail because kill also closes stdin.
TEST(ChildProcess, KillEndsTheChildWithSigkillAndClosesStdin) {
    auto [child, events] = spawn_shell("echo started; exec sleep 1000");
    ASSERT_EQ(corvel::test::next_stdout_line(events), "started");
    ASSERT_TRUE(child->kill());
    auto output = collect(events);
    ASSERT_TRUE(output.terminated);
    EXPECT_EQ(output.terminated->signal, SIGKILL);
    EXPECT_FALSE(child->write_stdin("late\n"));
    // Once reaped, kill sends nothing (the pid may belong to someone else by now) and still succeeds.
    EXPECT_TRUE(child->kill());
    expect_gone(child->pid());
}

// 50 lines of 4000 bytes plus newlines come to 200050 bytes. close_stdin gives cat its end of
// input; without it cat would never exit and collect would not finish.
TEST(ChildProcess, WritesStdinAndDeliversTheEcho) {
    auto [child, events] = spawn_child(ChildCommand{"cat", {}, {}, std::nullopt}).value();
    // Larger than a pipe buffer, so the write is partial at first and has to wait for cat.
    std::string line(4000, 'y');
    std::string big;
    for (int i = 0; i < 50; ++i) big += line + "\n";
    ASSERT_TRUE(child->write_stdin("hello\n"));
    ASSERT_TRUE(child->write_stdin(big));
    child->close_stdin();
    auto output = collect(events);
    ASSERT_EQ(output.out.size(), 51u);
    EXPECT_EQ(output.out[0], "hello");
    EXPECT_EQ(output.out[50], line);
    EXPECT_EQ(output.terminated->code, 0);
}

// try_write_stdin gives an error on failure, false when the pipe is full and nothing was taken,
// and true when the line went in. The loop stops at the first false, capped at 100000 tries.
TEST(ChildProcess, TryWriteNeverWaitsForAChildThatDoesNotRead) {
    auto [child, events] = spawn_shell("exec sleep 1000");
    const std::string line(100, 'k');
    int written = 0;
    for (;;) {
        auto result = child->try_write_stdin(line + "\n");
        ASSERT_TRUE(result) << result.error().message;
        if (!*result) break;
        ++written;
        ASSERT_LT(written, 100000) << "the pipe never filled";
    }
    // Each write is 101 bytes, so more than 100 of them means at least about 10 KB went in.
    EXPECT_GT(written, 100);  // a pipe's worth went in before the refusal
    EXPECT_FALSE(child->try_write_stdin(line + "\n").value());
    ASSERT_TRUE(child->kill());
    collect(events);
    // Here the result is an error, so the expected itself is false, not a held value of false.
    EXPECT_FALSE(child->try_write_stdin("late\n"));  // closed by kill: an error, not a refusal
}

// The child has no stdin reader other than cat. cat exiting 0 with "bye" shows that destroying the
// only handle closed stdin, while the receiver still gets the output and the reap.
TEST(ChildProcess, DroppingTheLastHandleClosesStdin) {
    auto spawned = spawn_child(ChildCommand{"cat", {}, {}, std::nullopt}).value();
    ASSERT_TRUE(spawned.child->write_stdin("bye\n"));
    int pid = spawned.child->pid();
    spawned.child.reset();
    auto output = collect(spawned.events);
    EXPECT_EQ(output.out, std::vector<std::string>{"bye"});
    ASSERT_TRUE(output.terminated);
    EXPECT_EQ(output.terminated->code, 0);
    expect_gone(pid);
}

// With no reader left, the write fails with EPIPE, which is reported as an error whose message
// includes "Broken pipe".
TEST(ChildProcess, WriteToAChildThatExitedWithoutReadingFails) {
    auto [child, events] = spawn_shell("exit 0");
    auto output = collect(events);
    ASSERT_TRUE(output.terminated);
    auto written = child->write_stdin("anyone there?\n");
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().message.find("Broken pipe"), std::string::npos) << written.error().message;
    // The test process is still here: SIGPIPE did not end it.
}

// The background sleep inherits both output pipes, and "echo $!" prints its pid as the second
// line. The loop reads only until terminated, with a 10-second limit per receive, so terminated
// has to arrive while the pipes are still held.
TEST(ChildProcess, TerminatedComesAtTheReapWhileADescendantStillHoldsThePipes) {
    // The shell ends at once; the sleep it leaves behind keeps both output pipes open.
    auto [child, events] = spawn_shell("echo before; sleep 30 & echo $!; exit 3");
    std::vector<std::string> lines;
    std::optional<ChildEvent> terminated;
    while (!terminated) {
        auto event = events.recv_for(std::chrono::seconds(10));
        ASSERT_TRUE(event) << "no terminated while the pipes are held";
        if (event->kind == ChildEvent::Kind::stdout_lines) {
            for_each_child_line(event->data, [&](std::string_view line) { lines.emplace_back(line); });
        } else if (event->kind == ChildEvent::Kind::terminated) {
            terminated = std::move(event);
        }
    }
    EXPECT_EQ(terminated->code, 3);
    ASSERT_EQ(lines.size(), 2u);  // every line written before the end came first
    EXPECT_EQ(lines[0], "before");
    // The pipes are still open in the sleep, so the channel cannot have closed yet. Killing the
    // sleep releases them, and collect then sees the close.
    EXPECT_FALSE(events.closed());
    const int descendant = std::stoi(lines[1]);
    ASSERT_EQ(::kill(descendant, SIGKILL), 0);
    auto rest = collect(events);
    EXPECT_TRUE(rest.closed);
}

// In the first case the shell waits and the whole group gets SIGTERM through send_signal. In the
// second the shell exits at once, leaving the sleep behind. In both cases the descendant has to
// end, since its copies of the pipes are what keep the channel open.
TEST(ChildProcess, OwnGroupTakesItsDescendantsAlong) {
    struct Case {
        const char* name;
        bool signal_first;  // SIGTERM through send_signal, or the child just ends
    };
    for (const auto& c : {Case{"send_signal", true}, Case{"child ends", false}}) {
        SCOPED_TRACE(c.name);
        ChildCommand command{"/bin/sh",
                             {"-c", c.signal_first ? "sleep 30 & echo $!; wait" : "sleep 30 & echo $!"},
                             {},
                             std::nullopt};
        command.own_process_group = true;
        auto [child, events] = spawn_child(command).value();
        auto pid_line = corvel::test::next_stdout_line(events);
        ASSERT_TRUE(pid_line);
        const int descendant = std::stoi(*pid_line);
        if (c.signal_first) {
            // The child's pid is its own group id, so it leads the group that send_signal targets.
            EXPECT_EQ(::getpgid(child->pid()), child->pid());
            EXPECT_TRUE(child->send_signal(SIGTERM));
        }
        auto output = collect(events, std::chrono::seconds(10));
        EXPECT_TRUE(output.closed);  // the descendant's copies of the pipes went with it
        ASSERT_TRUE(output.terminated);
        EXPECT_TRUE(child->wait_reaped_for(std::chrono::milliseconds(0)));
        EXPECT_FALSE(child->send_signal(SIGTERM));  // reaped: nothing goes out any more
        // Gone, or at most a zombie waiting for init to reap it, once the signal has landed.
        std::string text;
        // Polls for up to 500 × 10 ms = 5 s. An empty stat means the pid is gone, and ") Z " is
        // the zombie state that follows the command name.
        for (int i = 0; i < 500; ++i) {
            std::ifstream stat("/proc/" + std::to_string(descendant) + "/stat");
            text.assign(std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>());
            if (text.empty() || text.find(") Z ") != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(text.empty() || text.find(") Z ") != std::string::npos) << text;
    }
}

// Our children whose command line starts with `name`, zombies included.
std::vector<int> children_named(std::string_view name) {
    // Scans the numeric /proc entries. stat is parsed after its last ')' because the command name
    // inside the parentheses may hold spaces; close + 2 skips ") ", which leaves the state and
    // then the parent pid. cmdline is NUL-separated, so starts_with matches against the program as
    // it was started.
    std::vector<int> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        std::string state;
        int parent = 0;
        rest >> state >> parent;
        if (parent != ::getpid()) continue;
        std::ifstream cmdline(entry.path() / "cmdline");
        std::string command((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        // A zombie has no command line left; its name in stat is the program's, "sh" for the guard.
        if (command.starts_with(name) || (state == "Z" && text.find("(sh)") != std::string::npos))
            found.push_back(std::stoi(pid));
    }
    return found;
}

// `read _` keeps the shell waiting on stdin so that it is still running when the guard is looked
// for. With both own_process_group and parent_death_signal set, exactly one guard is expected,
// inside the child's group.
TEST(ChildProcess, TiedGroupLeaderHasAGuardInItsGroupThatGoesWithIt) {
    ChildCommand command{"/bin/sh", {"-c", "sleep 30 & echo $!; read _"}, {}, std::nullopt};
    command.own_process_group = true;
    command.parent_death_signal = SIGKILL;
    auto [child, events] = spawn_child(command).value();
    ASSERT_TRUE(corvel::test::next_stdout_line(events));
    const auto guards = children_named("quelt-group-guard");
    ASSERT_EQ(guards.size(), 1u);
    EXPECT_EQ(::getpgid(guards[0]), child->pid());
    // The group's SIGTERM is the exit sequence's; the guard stays for whatever comes after it.
    EXPECT_TRUE(child->send_signal(SIGTERM));
    auto output = collect(events, std::chrono::seconds(10));
    ASSERT_TRUE(output.terminated);
    EXPECT_EQ(output.terminated->signal, SIGTERM);
    // Killed with the rest of the group at the reap, and reaped too.
    EXPECT_TRUE(children_named("quelt-group-guard").empty());
}

// The thread that started the child exits at the join, and the sleep is expected to get SIGKILL
// soon afterwards, not after 30 s. The optional carries the handle out of the thread.
TEST(ChildProcess, ParentDeathSignalComesWhenTheStartingThreadEnds) {
    std::optional<SpawnedChild> spawned;
    std::thread([&] {
        ChildCommand command{"sleep", {"30"}, {}, std::nullopt};
        command.parent_death_signal = SIGKILL;
        spawned = spawn_child(command).value();
    }).join();
    ASSERT_TRUE(spawned);
    auto output = collect(spawned->events, std::chrono::seconds(10));
    ASSERT_TRUE(output.terminated);
    EXPECT_EQ(output.terminated->signal, SIGKILL);
}

// Even with a parent-death signal set, a program that cannot be started is reported by spawn_child
// itself, with the errno text.
TEST(ChildProcess, TiedStartReportsAMissingProgram) {
    ChildCommand command{"quelt-no-such-program", {}, {}, std::nullopt};
    command.parent_death_signal = SIGKILL;
    auto spawned = spawn_child(command);
    ASSERT_FALSE(spawned);
    EXPECT_NE(spawned.error().message.find("No such file or directory"), std::string::npos)
        << spawned.error().message;
}

// The added pairs are FIRST, REPLACED, SECOND, FIRST again, then EMPTY. The expected output has
// REPLACED in its inherited place with the new value, and FIRST after SECOND with "again", because
// a repeated name takes the place and value of its last occurrence. An empty value prints as
// "NAME=".
TEST(ChildProcess, AddsEnvironmentInOrderOverTheInherited) {
    ::setenv("QUELT_TEST_INHERITED", "from-parent", 1);
    ::setenv("QUELT_TEST_REPLACED", "old", 1);
    // env(1) prints its environment in the order the child received it.
    auto [child, events] = spawn_child(ChildCommand{"env",
                                                    {},
                                                    {{"QUELT_TEST_FIRST", "1"},
                                                     {"QUELT_TEST_REPLACED", "new"},
                                                     {"QUELT_TEST_SECOND", "a=b c"},
                                                     {"QUELT_TEST_FIRST", "again"},
                                                     {"QUELT_TEST_EMPTY", ""}},
                                                    std::nullopt})
                               .value();
    auto all = collect(events);
    corvel::test::ChildOutput output;
    std::copy_if(all.out.begin(), all.out.end(), std::back_inserter(output.out),
                 [](const std::string& line) { return line.starts_with("QUELT_TEST_"); });
    // Inherited variables keep their place; added ones follow in the order given, a repeated name last.
    EXPECT_EQ(output.out, (std::vector<std::string>{"QUELT_TEST_INHERITED=from-parent",
                                                    "QUELT_TEST_REPLACED=new", "QUELT_TEST_SECOND=a=b c",
                                                    "QUELT_TEST_FIRST=again", "QUELT_TEST_EMPTY="}));
    ::unsetenv("QUELT_TEST_INHERITED");
    ::unsetenv("QUELT_TEST_REPLACED");
}

// The descriptor is kept open until the child has run, so seeing only 0, 1 and 2 shows that the
// spawn closes even descriptors not marked close-on-exec.
TEST(ChildProcess, ChildInheritsOnlyItsThreeStandardStreams) {
    int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
    ASSERT_GE(leaked, 0);
    auto [child, events] = spawn_shell("ls /proc/$$/fd");
    auto output = collect(events);
    ::close(leaked);
    EXPECT_EQ(output.out, (std::vector<std::string>{"0", "1", "2"}));
}

// grep reads its own status, where SigIgn comes before SigBlk. The masks are parsed as hex after
// the tab.
TEST(ChildProcess, ChildStartsWithDefaultSignalsDespiteOurIgnoredSigpipe) {
    auto [child, events] =
        spawn_child(ChildCommand{"grep", {"-E", "^(SigIgn|SigBlk):", "/proc/self/status"}, {}, std::nullopt})
            .value();
    auto output = collect(events);
    ASSERT_EQ(output.out.size(), 2u);
    auto mask = [](const std::string& line) {
        return std::stoull(line.substr(line.find('\t') + 1), nullptr, 16);
    };
    EXPECT_EQ(mask(output.out[0]), 0u) << output.out[0];
    // Signals 32 and 33 are the C library's own and stay as it sets them; every ordinary signal, SIGPIPE
    // among them, is back at its default.
    EXPECT_EQ(mask(output.out[1]) & 0x7fffffffull, 0u) << output.out[1];
}

// pwd prints the directory the child started in, which must match the given path exactly.
TEST(ChildProcess, RunsInTheGivenWorkingDirectory) {
    corvel::test::TempDir dir;
    auto [child, events] = spawn_child(ChildCommand{"/bin/pwd", {}, {}, dir.path()}).value();
    auto output = collect(events);
    EXPECT_EQ(output.out, std::vector<std::string>{dir.path().string()});
}

// Both failures must say what failed: the missing program by its full path with the errno text,
// and the bad working directory by name.
TEST(ChildProcess, StartFailuresNameTheProgram) {
    corvel::test::TempDir dir;
    auto missing = spawn_child(ChildCommand{dir.path() / "corvel-backend", {}, {}, std::nullopt});
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message.find((dir.path() / "corvel-backend").string()), std::string::npos);
    EXPECT_NE(missing.error().message.find("No such file"), std::string::npos) << missing.error().message;

    auto bad_cwd = spawn_child(ChildCommand{"/bin/true", {}, {}, dir.path() / "absent"});
    ASSERT_FALSE(bad_cwd);
    EXPECT_NE(bad_cwd.error().message.find("absent"), std::string::npos) << bad_cwd.error().message;
}

// While the callback runs the child is not reaped. waitid with WNOWAIT waits for the death without
// reaping, and kill(pid, 0) still succeeds because a zombie keeps the pid ours.
TEST(ChildProcess, WithUnreapedPidRunsWhileThePidIsStillOurs) {
    auto [child, events] = spawn_shell("echo started; exec sleep 1000");
    ASSERT_EQ(corvel::test::next_stdout_line(events), "started");
    bool ran = child->with_unreaped_pid([&](int pid) {
        EXPECT_EQ(pid, child->pid());
        // Even after the child has died, the reaper waits for us: the pid stays a zombie of ours.
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        siginfo_t info{};
        ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
        EXPECT_EQ(::kill(pid, 0), 0);
    });
    EXPECT_TRUE(ran);
    auto output = collect(events);
    ASSERT_TRUE(output.terminated);
    EXPECT_EQ(output.terminated->signal, SIGKILL);
    EXPECT_TRUE(child->reaped());
    // After the reap, with_unreaped_pid returns false and does not call the callback.
    bool ran_after = child->with_unreaped_pid([](int) { ADD_FAILURE() << "ran after the reap"; });
    EXPECT_FALSE(ran_after);
    expect_gone(child->pid());
}

// "exec 3<&0" keeps the shell's stdin as descriptor 3, so the background subshell blocks reading
// it. The subshell also holds stdout, which is why "late" can only come after terminated.
TEST(ChildProcess, OutputOfAGrandchildHoldingThePipesFollowsTerminated) {
    // The shell exits at once, but its background job keeps stdout open and writes later.
    auto [child, events] = spawn_shell("exec 3<&0; (read x <&3; echo late) & echo early");
    ASSERT_EQ(corvel::test::next_stdout_line(events), "early");
    // `terminated` comes with the shell's reap, while the grandchild still holds the pipes.
    std::optional<ChildEvent> terminated;
    while (auto event = events.recv_for(std::chrono::seconds(30))) {
        if (event->kind == ChildEvent::Kind::terminated) {
            terminated = std::move(event);
            break;
        }
    }
    ASSERT_TRUE(terminated);
    EXPECT_EQ(terminated->code, 0);
    // The grandchild reads the shell's stdin, which we still hold open; closing it lets it finish.
    child->close_stdin();
    auto output = collect(events);
    EXPECT_EQ(output.out, std::vector<std::string>{"late"});
    EXPECT_TRUE(output.closed);
}

// 200000 lines are more than a pipe buffer holds, so the child could only finish if its output
// went on being read after the receiver was destroyed. The wait is bounded at 6000 × 10 ms = 60 s.
TEST(ChildProcess, ReceiverDroppedEarlyDoesNotStallTheChild) {
    auto spawned = spawn_shell("seq 1 200000; echo done >&2");
    auto child = spawned.child;
    { auto dropped = std::move(spawned.events); }
    // The io thread keeps draining, so the child can finish; its pid is reaped without anyone reading.
    for (int i = 0; i < 6000 && !child->reaped(); ++i) ::usleep(10000);
    EXPECT_TRUE(child->reaped());
}

// The expected path is the test binary's directory joined with the name.
TEST(PathBesideProgram, IsBesideTheRunningProgram) {
    auto path = path_beside_program("corvel-backend");
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, std::filesystem::path(CORVEL_TEST_PROGRAM).parent_path() / "corvel-backend");
}

}  // namespace
}  // namespace quelt
