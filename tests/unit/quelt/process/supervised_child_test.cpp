// Children started through the supervisor: the program's end and its signals come through as they would
// without it, and nothing the program starts, in whatever group or session, outlives it or a kill.
#include <gtest/gtest.h>
#include <poll.h>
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
#include "temp_dir.hpp"
#include "test_files.hpp"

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

// The number of the process a pidfd refers to, from its fdinfo; -1 when there is none.
int pidfd_target(int fd) {
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(fd));
    std::string line;
    while (std::getline(info, line)) {
        if (line.rfind("Pid:", 0) == 0) return std::stoi(line.substr(4));
    }
    return -1;
}

bool readable_within(int fd, std::chrono::milliseconds timeout) {
    pollfd ready{fd, POLLIN, 0};
    return ::poll(&ready, 1, static_cast<int>(timeout.count())) == 1;
}

// The exit descriptor is the program's own, supervised or not, so its end is seen without waiting for a
// supervisor's sweep; it stays quiet while the program runs, and there is none once the child is reaped.
TEST(SupervisedChild, TheExitDescriptorIsTheProgramsOwn) {
    for (bool with_supervisor : {true, false}) {
        SCOPED_TRACE(with_supervisor ? "supervised" : "not supervised");
        ChildCommand command = supervised("echo $$; read line; exit 0");
        if (!with_supervisor) command.supervisor.reset();
        auto [child, events] = spawn_child(command).value();
        const auto program = next_stdout_line(events);
        ASSERT_TRUE(program);
        UniqueFd exit_fd = child->open_exit_fd();
        ASSERT_GE(exit_fd.fd, 0);
        EXPECT_EQ(pidfd_target(exit_fd.fd), std::stoi(*program));
        EXPECT_EQ(std::stoi(*program) == child->pid(), !with_supervisor);
        EXPECT_FALSE(readable_within(exit_fd.fd, std::chrono::milliseconds(100)));
        child->close_stdin();
        EXPECT_TRUE(readable_within(exit_fd.fd, std::chrono::seconds(10)));
        auto output = collect(events, std::chrono::seconds(10));
        ASSERT_TRUE(output.terminated);
        EXPECT_EQ(output.terminated->code, 0);
        EXPECT_TRUE(child->wait_reaped_for(std::chrono::seconds(10)));
        EXPECT_LT(child->open_exit_fd().fd, 0);
    }
}

// How many of this process's descriptors name `file`.
int open_descriptors_of(const std::filesystem::path& file) {
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(entry.path(), unreadable) == file) ++count;
    }
    return count;
}

// The word that the program runs carries one descriptor: whatever else comes with it (more descriptors in
// one message, or more than fit, so that the control data is cut short) is closed, never kept open here.
TEST(SupervisedChild, DescriptorsBeyondTheOneAreClosed) {
    for (int sent : {2, 3}) {
        SCOPED_TRACE(sent);
        corvel::test::TempDir dir;
        const auto marker = dir.path() / "marker";
        corvel::test::write_file(marker, "");
        const auto fake = dir.path() / "fake-supervisor";
        corvel::test::write_file(fake,
                                 "#!/usr/bin/env python3\n"
                                 "import os, socket, sys\n"
                                 "control = socket.socket(fileno=3)\n"
                                 "fds = [os.open(sys.argv[-1], os.O_RDONLY) for _ in range(" +
                                     std::to_string(sent) +
                                     ")]\n"
                                     "socket.send_fds(control, [bytes(4)], fds)\n"
                                     "os.execvp(sys.argv[1], sys.argv[1:-1])\n");
        std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
        ChildCommand command = supervised("exit 0");
        command.supervisor = fake;
        command.args.push_back(marker.string());
        auto [child, events] = spawn_child(command).value();
        EXPECT_EQ(open_descriptors_of(marker), 0);
        auto output = collect(events, std::chrono::seconds(10));
        ASSERT_TRUE(output.terminated);
        EXPECT_TRUE(child->wait_reaped_for(std::chrono::seconds(10)));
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
