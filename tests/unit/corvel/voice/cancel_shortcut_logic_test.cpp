// The cancel shortcut's arming, disarming and watchdog, on a clock the test drives: no test waits 90 s.
#include <gtest/gtest.h>

#include <vector>

#include "voice/cancel_shortcut.hpp"
#include "voice/cancel_shortcut_disarm.hpp"

namespace {

using namespace std::chrono_literals;
using corvel::CancelClock;
using corvel::CancelShortcutState;
using corvel::WatchdogStep;

// This fixed starting instant lies 1000 h past the clock's epoch, and every time in these tests is
// an offset from it.
const CancelClock::time_point kStart = CancelClock::time_point{} + 1000h;

// The first arm returns generation 1 with a deadline of kStart+90 s. The arm at +30 s returns
// nothing and moves the deadline to 30+90 = 120 s.
TEST(CancelArming, FirstCallRegistersLaterCallsOnlyMoveTheDeadline) {
    CancelShortcutState s;
    auto first = corvel::arm_cancel_state(s, kStart);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, 1u);
    EXPECT_TRUE(s.registered);
    EXPECT_EQ(s.deadline, kStart + 90s);
    // Thirty seconds later: no second registration, same generation, the deadline moves.
    EXPECT_FALSE(corvel::arm_cancel_state(s, kStart + 30s));
    EXPECT_EQ(s.generation, 1u);
    EXPECT_EQ(s.deadline, kStart + 120s);
}

// A failed registration clears registered and deadline but keeps generation 1, so the next arm
// registers again and returns 2.
TEST(CancelArming, AFailedRegistrationLeavesTheRecordIdleAndTheGenerationRaised) {
    CancelShortcutState s;
    ASSERT_TRUE(corvel::arm_cancel_state(s, kStart));
    corvel::cancel_registration_failed(s);
    EXPECT_FALSE(s.registered);
    EXPECT_FALSE(s.deadline);
    EXPECT_EQ(s.generation, 1u);
    auto again = corvel::arm_cancel_state(s, kStart + 1s);
    ASSERT_TRUE(again) << "a later call tries again";
    EXPECT_EQ(*again, 2u);
}

// disarm returns true only when the record was registered. It clears the deadline in every case.
TEST(CancelDisarm, SaysWhetherEscapeMustBeUnregisteredAndAlwaysLeavesItIdle) {
    CancelShortcutState s;
    EXPECT_FALSE(corvel::disarm_cancel_state(s)) << "nothing armed: nothing to unregister";
    s.deadline = kStart;
    EXPECT_FALSE(corvel::disarm_cancel_state(s));
    EXPECT_FALSE(s.deadline);
    ASSERT_TRUE(corvel::arm_cancel_state(s, kStart));
    EXPECT_TRUE(corvel::disarm_cancel_state(s));
    EXPECT_FALSE(corvel::disarm_cancel_state(s)) << "a second disarm finds the record idle";
    EXPECT_FALSE(s.registered);
    EXPECT_FALSE(s.deadline);
    EXPECT_EQ(s.generation, 1u) << "a disarm never touches the generation";
}

// The state fields are deadline, generation and registered, in that order. The watchdog sleeps
// until the deadline while its generation matches and the clock is earlier. It disarms at or past
// the deadline, or when there is no deadline. It ends on another generation or when the record is
// not registered.
TEST(CancelWatchdog, Decisions) {
    CancelShortcutState armed{kStart + 90s, 3, true};
    EXPECT_EQ(corvel::decide_watchdog(armed, 3, kStart).kind, WatchdogStep::Kind::Sleep);
    EXPECT_EQ(corvel::decide_watchdog(armed, 3, kStart).until, kStart + 90s);
    EXPECT_EQ(corvel::decide_watchdog(armed, 3, kStart + 90s).kind, WatchdogStep::Kind::Disarm)
        << "a deadline equal to the clock counts as reached";
    EXPECT_EQ(corvel::decide_watchdog(armed, 2, kStart).kind, WatchdogStep::Kind::End)
        << "another generation";
    EXPECT_EQ(corvel::decide_watchdog(CancelShortcutState{{}, 3, true}, 3, kStart).kind,
              WatchdogStep::Kind::Disarm);
    EXPECT_EQ(corvel::decide_watchdog(CancelShortcutState{kStart + 90s, 3, false}, 3, kStart).kind,
              WatchdogStep::Kind::End);
}

// A watchdog world whose clock moves only when the watchdog sleeps, with a hook that runs during each sleep.
struct FakeWorld {
    explicit FakeWorld(quelt::MarkedMutex<CancelShortcutState>& c) : cancel(c) {}

    quelt::MarkedMutex<CancelShortcutState>& cancel;
    // Starts at kStart and advances only by the durations the watchdog sleeps.
    CancelClock::time_point now = kStart;
    // Every sleep duration requested, in order.
    std::vector<CancelClock::duration> sleeps;
    // Counts calls of the disarm hook.
    int disarms = 0;
    std::function<void(CancelClock::time_point)> during_sleep = [](CancelClock::time_point) {};

    corvel::WatchdogWorld world() {
        return {[this] { return now; },
                [this](CancelClock::duration d) {
                    sleeps.push_back(d);
                    now += d;
                    // The watchdog must not hold the lock while it sleeps: take it here.
                    auto s = cancel.lock();
                    // Released before the hook because the tests' hooks lock the same record
                    // themselves.
                    s.unlock();
                    during_sleep(now);
                },
                [this] {
                    ++disarms;
                    auto s = cancel.lock();
                    // Clears the record as a real disarm would, so the tests can check registered
                    // and deadline afterwards.
                    corvel::disarm_cancel_state(*s);
                }};
    }
};

// Trace: the deadline is +90 s, the watchdog sleeps 90 s, wakes with the clock equal to the
// deadline and disarms, giving one sleep and one disarm.
TEST(CancelWatchdog, OneArmingExpiresAfter90Seconds) {
    quelt::MarkedMutex<CancelShortcutState> cancel;
    std::uint64_t g = *corvel::arm_cancel_state(*cancel.lock(), kStart);
    FakeWorld w(cancel);
    corvel::run_cancel_watchdog(cancel, g, w.world());
    EXPECT_EQ(w.sleeps, (std::vector<CancelClock::duration>{90s}));
    EXPECT_EQ(w.disarms, 1);
    EXPECT_FALSE(cancel.lock()->registered);
    EXPECT_FALSE(cancel.lock()->deadline);
}

// Trace: it sleeps 90 s, and during that sleep the arm at +30 s moves the deadline to +120 s. It
// wakes at +90 s, sleeps 30 s more, then disarms at +120 s, still in generation 1.
TEST(CancelWatchdog, ARenewalKeepsItArmedUntil90SecondsAfterTheLastCall) {
    quelt::MarkedMutex<CancelShortcutState> cancel;
    std::uint64_t g = *corvel::arm_cancel_state(*cancel.lock(), kStart);
    FakeWorld w(cancel);
    // The page arms again 30 s after the first call (reached while the watchdog sleeps).
    bool renewed = false;
    w.during_sleep = [&](CancelClock::time_point) {
        if (renewed) return;
        renewed = true;
        EXPECT_FALSE(corvel::arm_cancel_state(*cancel.lock(), kStart + 30s));
    };
    corvel::run_cancel_watchdog(cancel, g, w.world());
    EXPECT_EQ(w.sleeps, (std::vector<CancelClock::duration>{90s, 30s}))
        << "wakes at the old deadline, sleeps on";
    EXPECT_EQ(w.disarms, 1);
    EXPECT_EQ(w.now, kStart + 120s);
    EXPECT_EQ(cancel.lock()->generation, 1u);
}

// During the first sleep the record is disarmed and armed again at +60 s, giving generation 2 with
// a deadline at +150 s. The generation-1 watchdog then ends without calling disarm.
TEST(CancelWatchdog, AnOlderWatchdogEndsWithoutTouchingANewerRegistration) {
    quelt::MarkedMutex<CancelShortcutState> cancel;
    std::uint64_t first = *corvel::arm_cancel_state(*cancel.lock(), kStart);
    FakeWorld w(cancel);
    // Disarmed and armed again while the first watchdog sleeps.
    w.during_sleep = [&](CancelClock::time_point) {
        // After the re-arm the generation differs, so the hook acts only once.
        if (cancel.lock()->generation != first) return;
        corvel::disarm_cancel_state(*cancel.lock());
        EXPECT_TRUE(corvel::arm_cancel_state(*cancel.lock(), kStart + 60s));
    };
    corvel::run_cancel_watchdog(cancel, first, w.world());
    EXPECT_EQ(w.disarms, 0);
    auto state = cancel.lock();
    EXPECT_TRUE(state->registered);
    EXPECT_EQ(state->generation, 2u);
    EXPECT_EQ(state->deadline, kStart + 150s);
}

TEST(CancelWatchdog, APassedDeadlineIsCheckedAgainAtOnceWithoutSleeping) {
    quelt::MarkedMutex<CancelShortcutState> cancel;
    std::uint64_t g = *corvel::arm_cancel_state(*cancel.lock(), kStart);
    FakeWorld w(cancel);
    // The clock jumps past the deadline between the decision and the sleep.
    int reads = 0;
    auto world = w.world();
    // The first read (kStart) leads to a sleep until +90 s. Every later read gives +91 s, already
    // past that time, so no sleep happens, and deciding again at +91 s leads to a disarm.
    world.now = [&] { return ++reads >= 2 ? kStart + 91s : kStart; };
    corvel::run_cancel_watchdog(cancel, g, world);
    EXPECT_TRUE(w.sleeps.empty());
    EXPECT_EQ(w.disarms, 1);
}

TEST(CancelWatchdog, AFailedLockEndsItWithoutDisarming) {
    quelt::MarkedMutex<CancelShortcutState> cancel;
    std::uint64_t g = *corvel::arm_cancel_state(*cancel.lock(), kStart);
    // From here the watchdog's lock attempt fails, so it ends with no sleep and no disarm.
    cancel.mark_failed();
    FakeWorld w(cancel);
    corvel::run_cancel_watchdog(cancel, g, w.world());
    EXPECT_EQ(w.disarms, 0);
    EXPECT_TRUE(w.sleeps.empty());
}

}  // namespace
