// Children started through the supervisor: the program's end and its signals come through as they would
// without it, and nothing the program starts, in whatever group or session, outlives it or a kill.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "process_test_support.hpp"
#include "quelt/child_process.hpp"

namespace quelt {
namespace {

using corvel::test::collect;
using corvel::test::next_stdout_line;

ChildCommand supervised(std::string script) {
    ChildCommand command{"/bin/sh", {"-c", std::move(script)}, {}, std::nullopt};
    command.own_process_group = true;
    command.supervisor = std::filesystem::path(QUELT_TEST_SUPERVISOR);
    return command;
}

// Alive and not a zombie.
bool alive(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    return !text.empty() && text.find(") Z ") == std::string::npos;
}

void expect_all_end(const std::vector<int>& pids) {
    auto any_alive = [&] {
        for (int pid : pids)
            if (alive(pid)) return true;
        return false;
    };
    for (int i = 0; i < 500 && any_alive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(any_alive());
}

// One line per pid: a child that leaves with setsid, and double forks into a new session and a new group.
constexpr const char* kEscapees =
    "setsid sleep 1000 & echo $!; "
    "(setsid sh -c 'sleep 1000 & echo $!' &) ; "
    "(sh -c 'set -m; sleep 1000 & echo $!' &) ; ";

std::vector<int> read_pids(Receiver<ChildEvent>& events, int count) {
    std::vector<int> pids;
    for (int i = 0; i < count; ++i) {
        auto line = next_stdout_line(events);
        if (!line) break;
        pids.push_back(std::stoi(*line));
    }
    return pids;
}

TEST(SupervisedChild, PassesSignalsToTheProgramsGroupAndStreamsThrough) {
    auto [child, events] =
        spawn_child(supervised("trap 'echo got TERM; exit 3' TERM; echo ready; read line; echo \"$line\"; "
                               "while :; do sleep 0.05; done"))
            .value();
    ASSERT_EQ(next_stdout_line(events), "ready");
    ASSERT_TRUE(child->write_stdin("through\n"));
    ASSERT_EQ(next_stdout_line(events), "through");
    EXPECT_TRUE(child->send_signal(SIGTERM));
    auto output = collect(events, std::chrono::seconds(10));
    EXPECT_EQ(output.out, std::vector<std::string>{"got TERM"});
    ASSERT_TRUE(output.terminated);
    EXPECT_EQ(output.terminated->code, 3);
}

TEST(SupervisedChild, NothingTheProgramStartsOutlivesItsEndOrAKill) {
    for (bool kill : {false, true}) {
        SCOPED_TRACE(kill ? "kill" : "the program ends");
        auto [child, events] =
            spawn_child(supervised(std::string(kEscapees) + (kill ? "exec sleep 1000" : "sleep 0.3")))
                .value();
        const auto pids = read_pids(events, 3);
        ASSERT_EQ(pids.size(), 3u);
        for (int pid : pids) EXPECT_TRUE(alive(pid)) << pid;
        if (kill) {
            ASSERT_TRUE(child->kill());
        }
        auto output = collect(events, std::chrono::seconds(10));
        ASSERT_TRUE(output.terminated);
        if (kill) {
            EXPECT_EQ(output.terminated->signal, SIGKILL);
        } else {
            EXPECT_EQ(output.terminated->code, 0);
        }
        expect_all_end(pids);
    }
}

// The supervisor kills from its own process; closing the input at once let a program that ends on end of
// input often end on its own first. Several rounds, since that was a race.
TEST(SupervisedChild, AKillEndsTheProgramBeforeItsInputCloses) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        auto [child, events] =
            spawn_child(
                supervised("trap '' TERM; echo ready; while read line; do :; done; echo 'end of input'; "
                           "exit 7"))
                .value();
        ASSERT_EQ(next_stdout_line(events), "ready");
        ASSERT_TRUE(child->kill());
        auto output = collect(events, std::chrono::seconds(10));
        EXPECT_TRUE(output.out.empty());
        ASSERT_TRUE(output.terminated);
        EXPECT_EQ(output.terminated->signal, SIGKILL);
    }
}

TEST(SupervisedChild, AMissingProgramFailsTheStart) {
    ChildCommand command = supervised("");
    command.program = "/nonexistent/quelt-program";
    command.args = {};
    auto spawned = spawn_child(command);
    ASSERT_FALSE(spawned);
    EXPECT_EQ(spawned.error().message, "cannot start /nonexistent/quelt-program: No such file or directory");
}

}  // namespace
}  // namespace quelt
