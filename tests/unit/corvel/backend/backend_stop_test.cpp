#include "backend/backend_stop.hpp"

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
    if (events_out) *events_out = std::move(started->events);
    return started->child;
}

// Waits for the line the script prints once its traps are in place, so the signal cannot come first.
void wait_for_line(quelt::Receiver<quelt::ChildEvent>& events, const std::string& line) {
    while (auto event = events.recv_for(seconds(10))) {
        if (event->kind == quelt::ChildEvent::Kind::stdout_lines && event->data == line + "\n") return;
    }
    FAIL() << "no line " << line;
}

TEST(BackendStop, AChildThatEndsOnTermIsReleasedAtTheFirstCheck) {
    quelt::Receiver<quelt::ChildEvent> events{nullptr};
    auto child = start_shell("trap 'exit 0' TERM; echo ready; while :; do sleep 0.05; done", &events);
    wait_for_line(events, "ready");
    const auto start = steady_clock::now();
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
    while (events.recv_for(seconds(10))) {
    }
    ASSERT_TRUE(child->reaped());
    // The number may already belong to someone else; the sequence must not touch it and ends at once.
    const auto start = steady_clock::now();
    corvel::stop_child(child, milliseconds(50), 35);
    EXPECT_LT(steady_clock::now() - start, milliseconds(35 * 50));
}

TEST(BackendStop, ADescendantInTheGroupGoesWithTheChild) {
    // The grandchild ignores TERM and holds the pipes; the child itself ends on TERM.
    auto started = quelt::spawn_child({.program = "/bin/sh",
                                       .args = {"-c",
                                                "(trap '' TERM; exec sleep 30) & trap 'exit 0' TERM; "
                                                "echo ready; while :; do sleep 0.05; done"},
                                       .env = {},
                                       .cwd = std::nullopt,
                                       .own_process_group = true});
    ASSERT_TRUE(started);
    wait_for_line(started->events, "ready");
    corvel::stop_child(started->child, milliseconds(50), 35);
    // The channel closes only once every holder of the pipes is gone.
    std::optional<quelt::ChildEvent> terminated;
    while (auto event = started->events.recv_for(seconds(10))) {
        if (event->kind == quelt::ChildEvent::Kind::terminated) terminated = event;
    }
    EXPECT_TRUE(started->events.closed());
    ASSERT_TRUE(terminated);
    EXPECT_EQ(terminated->code, 0);
}

}  // namespace
