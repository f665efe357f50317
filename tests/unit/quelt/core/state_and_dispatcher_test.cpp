// The typed state store and the hand-off of work to the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "core/main_dispatcher.hpp"
#include "quelt/state_store.hpp"
#include "test_core.hpp"

using namespace corvel::test;

namespace {
// Two unrelated record types, so the test can check that the store keeps one slot per type and
// never mixes them.
struct VoiceLike {
    int value = 0;
};
struct ChildSlotLike {
    std::string name;
};
}  // namespace

TEST(StateStore, FirstRegistrationWinsPerType) {
    quelt::StateStore store;
    EXPECT_EQ(store.try_state<VoiceLike>(), nullptr);
    auto first = std::make_shared<VoiceLike>(VoiceLike{1});
    EXPECT_TRUE(store.manage(first));
    // A second manage for a type that is already held returns false and keeps the first record, as
    // the next two checks confirm.
    EXPECT_FALSE(store.manage(std::make_shared<VoiceLike>(VoiceLike{2})));
    EXPECT_EQ(store.try_state<VoiceLike>(), first);
    EXPECT_EQ(store.try_state<VoiceLike>()->value, 1);
    EXPECT_EQ(store.try_state<ChildSlotLike>(), nullptr) << "types are kept apart";
    EXPECT_TRUE(store.manage(std::make_shared<ChildSlotLike>(ChildSlotLike{"x"})));
    // clear drops every record, but the test's own shared_ptr keeps the first record alive.
    store.clear();
    EXPECT_EQ(store.try_state<VoiceLike>(), nullptr);
    EXPECT_EQ(first->value, 1) << "a holder keeps its record after the store lets go";
}

TEST(StateStore, ThroughTheAppHandle) {
    TestCore t;
    quelt::AppHandle app(t.core);
    EXPECT_TRUE(app.manage(std::make_shared<VoiceLike>(VoiceLike{3})));
    // The copied handle reads the record managed through the original, so both reach one store.
    quelt::AppHandle copy = app;
    EXPECT_EQ(copy.try_state<VoiceLike>()->value, 3);
}

TEST(MainDispatcher, InvokeOnTheMainThreadRunsAtOnce) {
    TestCore t;
    quelt::AppHandle app(t.core);
    // The thread that built the TestCore counts as the main thread here, which is why invoke below
    // needs no posted task to be served.
    EXPECT_TRUE(app.is_main_thread());
    // On the main thread the callable runs directly, and its return value comes back inside the
    // result.
    auto result = app.invoke([] { return 41 + 1; });
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, 42);
}

TEST(MainDispatcher, InvokeFromAnotherThreadWaitsForTheMainThread) {
    TestCore t;
    quelt::AppHandle app(t.core);
    std::thread::id ran_on;
    // std::launch::async runs the caller on a new thread, so its invoke has to post the task and
    // block until the main thread serves it.
    auto waiting = std::async(std::launch::async, [&] {
        EXPECT_FALSE(app.is_main_thread());
        return app.invoke([&] {
            ran_on = std::this_thread::get_id();
            return std::string("done");
        });
    });
    // Run posted tasks until the invoke has been served.
    while (waiting.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) t.run_posted();
    // get is reached only once the loop saw the future ready, so it does not block, and ran_on
    // shows the task ran on the thread that called run_posted.
    auto result = waiting.get();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, "done");
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(MainDispatcher, AThrowingTaskBecomesTheError) {
    TestCore t;
    quelt::AppHandle app(t.core);
    // The explicit int return type gives invoke a value type, and the thrown exception's text
    // becomes the error message.
    auto here = app.invoke([]() -> int { throw std::runtime_error("bad"); });
    ASSERT_FALSE(here);
    EXPECT_EQ(here.error().message, "bad");
    // From another thread, the same failure has to travel back through the posted task, so the
    // loop serves the queue until the caller returns.
    auto waiting =
        std::async(std::launch::async, [&] { return app.invoke([] { throw std::runtime_error(""); }); });
    while (waiting.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) t.run_posted();
    EXPECT_FALSE(waiting.get()) << "even an exception without text is a failure";
}

TEST(MainDispatcher, ClosingFailsWaitersAndLaterCalls) {
    TestCore t;
    quelt::AppHandle app(t.core);
    bool ran = false;
    // The flag is set only if the task runs, and the test expects it never does.
    auto waiting = std::async(std::launch::async, [&] { return app.invoke([&] { ran = true; }); });
    // Wait until the task is queued, then end the loop without running it.
    for (;;) {
        {
            // The queue is polled under TestCore's mutex until the posted task appears, so close
            // happens while the caller is still waiting.
            std::lock_guard lock(*t.mutex);
            if (!t.queue->empty()) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Closing with the task still queued must wake the waiter with a failure instead of leaving it
    // blocked.
    t.core->main.close();
    auto result = waiting.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "the event loop is gone");
    EXPECT_FALSE(ran);
    // After close, post reports false instead of queueing work that nobody will run.
    EXPECT_FALSE(app.post([] {}));
    // A caller off the main thread must get a failure straight away after close; a .get() that
    // waited for a reply would never return.
    auto later = std::async(std::launch::async, [&] { return app.invoke([] {}); }).get();
    EXPECT_FALSE(later);
    EXPECT_TRUE(app.invoke([] {})) << "the main thread itself still runs work directly";
}

TEST(MainDispatcher, PostNeverWaits) {
    TestCore t;
    quelt::AppHandle app(t.core);
    int count = 0;
    // The thread is joined before count is read, yet count stays 0 because post only queues;
    // run_posted on this thread runs all three tasks.
    std::thread([&] {
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(app.post([&] { ++count; }));
    }).join();
    EXPECT_EQ(count, 0);
    t.run_posted();
    EXPECT_EQ(count, 3);
}

TEST(MainDispatcher, InvokeWithinGivesUpOnABusyMainThreadAndTheTaskNeverRuns) {
    TestCore t;
    bool ran = false;
    auto waiting = std::async(std::launch::async, [&] {
        // Nothing serves posted tasks while this caller waits, so the 50 ms limit runs out.
        return t.core->main.invoke_within([&] { ran = true; }, std::chrono::milliseconds(50));
    });
    auto result = waiting.get();  // the test's "main thread" serves nothing meanwhile
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "the main thread gave no answer in time");
    // The task given up on is still in the queue and gets drained here, yet the expectation below
    // requires that it do nothing.
    t.run_posted();
    EXPECT_FALSE(ran) << "a task given up on must not act after its caller reported a failure";
}

TEST(MainDispatcher, InvokeWithinWaitsForAStartedTaskPastItsLimit) {
    TestCore t;
    // The task must begin inside the short limit; on a busy machine the test's "main thread" may come too
    // late, and then the caller rightly gives up, so such a round is tried again.
    for (int round = 0; round < 50; ++round) {
        // Fresh in each round, so a round that failed to start its task cannot pass on a flag left
        // over from an earlier one.
        std::atomic<bool> started{false};
        // The task sleeps 150 ms against a 20 ms limit, so the caller must keep waiting past the
        // limit once the task has begun.
        auto waiting = std::async(std::launch::async, [&] {
            return t.core->main.invoke_within(
                [&] {
                    started = true;
                    std::this_thread::sleep_for(std::chrono::milliseconds(150));
                },
                std::chrono::milliseconds(20));
        });
        // The posted task is served until it has started or until the caller has already returned,
        // having given up before it was served.
        while (!started && waiting.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            t.run_posted();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        auto result = waiting.get();
        // A round where the caller gave up before the task began proves nothing and is run again.
        if (!started) continue;
        EXPECT_TRUE(result) << "once begun, the outcome is the task's own";
        // With a limit of 0 on the main thread, the task still succeeds because it runs directly
        // rather than through the queue.
        EXPECT_TRUE(t.core->main.invoke_within([] {}, std::chrono::milliseconds(0)))
            << "at once on the main thread";
        return;
    }
    // Reached only if every one of the 50 rounds gave up before its task started.
    FAIL() << "the task never began within its limit in 50 rounds";
}
