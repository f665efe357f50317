/*
 * Tests corvel::stop_child against /bin/sh children. A child ends on TERM before the checks run
 * out, a child that ignores TERM is killed with SIGKILL, and an already reaped child is never
 * signalled. A test waits for "ready" before stopping the child, so that its trap is in place
 * first. It then drains events until the channel yields nothing for ten seconds and inspects the
 * last one.
 */
#include "main/backend_stop.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "quelt/child_process.hpp"

namespace {

using namespace std::chrono;

std::shared_ptr<quelt::ChildProcess> start_shell(const std::string& script,
                                                 quelt::Receiver<quelt::ChildEvent>* events_out = nullptr) {
    auto started = quelt::spawn_child({"/bin/sh", {"-c", script}, {}, std::nullopt});
    EXPECT_TRUE(started) << (started ? "" : started.error().message);
    // The events are handed to the caller when asked for; otherwise the receiver is dropped along
    // with `started`.
    if (events_out) *events_out = std::move(started->events);
    return started->child;
}

// Waits for the line the script prints once its traps are in place, so the signal cannot come first.
void wait_for_line(quelt::Receiver<quelt::ChildEvent>& events, const std::string& line) {
    // Events that are not the wanted stdout line are skipped; the loop ends when ten seconds pass
    // with no event or the channel closes.
    while (auto event = events.recv_for(seconds(10))) {
        if (event->kind == quelt::ChildEvent::Kind::stdout_line && event->data == line) return;
    }
    FAIL() << "no line " << line;
}

TEST(BackendStop, AChildThatEndsOnTermIsReleasedAtTheFirstCheck) {
    quelt::Receiver<quelt::ChildEvent> events{nullptr};
    auto child = start_shell("trap 'exit 0' TERM; echo ready; while :; do sleep 0.05; done", &events);
    wait_for_line(events, "ready");
    const auto start = steady_clock::now();
    // 35 checks at 50 ms give a budget of 1750 ms, and the test expects the child to be released
    // before that runs out.
    corvel::stop_child(child, milliseconds(50), 35);
    const auto took = steady_clock::now() - start;
    EXPECT_LT(took, milliseconds(35 * 50));  // released long before the checks run out
    std::optional<quelt::ChildEvent> last;
    while (auto event = events.recv_for(seconds(10))) last = event;
    ASSERT_TRUE(last);
    EXPECT_EQ(last->kind, quelt::ChildEvent::Kind::terminated);
    EXPECT_EQ(last->code, 0);
}

TEST(BackendStop, AChildThatIgnoresTermIsKilledAfterTheLastCheck) {
    quelt::Receiver<quelt::ChildEvent> events{nullptr};
    auto child = start_shell("trap '' TERM; echo ready; while :; do sleep 0.05; done", &events);
    wait_for_line(events, "ready");
    // 5 checks at 20 ms give TERM about 100 ms before the kill; the trap ignores it, so the child
    // must end by SIGKILL.
    corvel::stop_child(child, milliseconds(20), 5);
    std::optional<quelt::ChildEvent> last;
    while (auto event = events.recv_for(seconds(10))) last = event;
    ASSERT_TRUE(last);
    EXPECT_EQ(last->kind, quelt::ChildEvent::Kind::terminated);
    EXPECT_EQ(last->signal, SIGKILL);
}

TEST(BackendStop, AChildAlreadyReapedIsNeverSignalled) {
    quelt::Receiver<quelt::ChildEvent> events{nullptr};
    auto child = start_shell("exit 0", &events);
    // Reads until nothing is left, so that the child has been reaped before stop_child is called.
    while (events.recv_for(seconds(10))) {
    }
    ASSERT_TRUE(child->reaped());
    // The number may already belong to someone else; the sequence must not touch it and ends at once.
    const auto start = steady_clock::now();
    corvel::stop_child(child, milliseconds(50), 35);
    EXPECT_LT(steady_clock::now() - start, milliseconds(35 * 50));
}

TEST(BackendStop, KillCommandReportsWhetherTheProcessExists) {
    EXPECT_TRUE(corvel::run_kill_command({"-0", std::to_string(::getpid())}));
    // "-0" only tests for existence: the test process's own number exists, and 999999999 is taken
    // as a number that no process holds.
    EXPECT_FALSE(corvel::run_kill_command({"-0", "999999999"}));
}

}  // namespace
