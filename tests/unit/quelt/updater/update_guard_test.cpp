/*
 * Tests UpdateGuard, which hands out at most one Lease at a time: claim returns a Lease or the
 * busy text, busy reports whether one is held, and destroying or overwriting a lease frees its
 * guard. close(reason) makes every later claim fail with that reason while a lease already held
 * keeps running. claim_update finds the guard the application keeps in its state store.
 */
#include "quelt/update_guard.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <optional>
#include <thread>
#include <vector>

#include "test_core.hpp"

namespace {

using quelt::updater::kUpdateBusyText;
using quelt::updater::UpdateGuard;

TEST(UpdateGuard, OneLeaseAtATimeAndFreeAgainWhenItGoes) {
    UpdateGuard guard;
    std::optional<UpdateGuard::Lease> held;
    {
        // At the end of this scope first is destroyed after being moved from, and the guard must
        // stay held by held.
        auto first = guard.claim();
        ASSERT_TRUE(first);
        auto second = guard.claim();
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error().message, kUpdateBusyText);
        // A moved lease still holds the guard; the emptied one frees nothing.
        held.emplace(std::move(*first));
    }
    EXPECT_TRUE(guard.busy());
    EXPECT_FALSE(guard.claim());
    held.reset();
    EXPECT_FALSE(guard.busy());
    auto again = guard.claim();
    ASSERT_TRUE(again);
    // Assigning another guard's lease over a held one frees the guard it held.
    UpdateGuard other;
    auto elsewhere = other.claim();
    ASSERT_TRUE(elsewhere);
    *again = std::move(*elsewhere);
    EXPECT_FALSE(guard.busy());
    EXPECT_TRUE(other.busy());
}

TEST(UpdateGuard, AClosedGuardRefusesEveryClaimWithItsReason) {
    UpdateGuard guard;
    auto running = guard.claim();
    ASSERT_TRUE(running);
    guard.close("updated elsewhere");
    EXPECT_TRUE(guard.busy()) << "a lease already held keeps running";
    // Assigning an error over the expected destroys the lease it held, which frees the guard.
    running = quelt::fail("dropped");  // the lease goes
    EXPECT_FALSE(guard.busy());
    for (int i = 0; i < 2; ++i) {
        auto claimed = guard.claim();
        ASSERT_FALSE(claimed);
        EXPECT_EQ(claimed.error().message, "updated elsewhere");
    }
}

TEST(UpdateGuard, ALeaseMayOutliveItsGuard) {
    std::optional<UpdateGuard::Lease> lease;
    {
        UpdateGuard guard;
        // The guard is destroyed at the end of this scope while the lease still exists, so reset
        // below runs after it.
        auto claimed = guard.claim();
        ASSERT_TRUE(claimed);
        lease.emplace(std::move(*claimed));
    }
    lease.reset();  // nothing to check but that it frees safely (the sanitizer builds watch)
}

TEST(UpdateGuard, OfManyClaimsAtOnceExactlyOneWins) {
    UpdateGuard guard;
    constexpr int kThreads = 8;
    // start releases all eight threads at once so the claims race; done keeps each winning lease
    // alive until every thread has claimed, so no late thread can win after an early lease is
    // dropped.
    std::barrier start(kThreads);
    std::atomic<int> won{0};
    std::atomic<int> refused{0};
    std::barrier done(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            start.arrive_and_wait();
            auto lease = guard.claim();
            (lease ? won : refused)++;
            // Every lease is held until every thread has tried.
            done.arrive_and_wait();
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(won.load(), 1);
    EXPECT_EQ(refused.load(), kThreads - 1);
    EXPECT_FALSE(guard.busy());
}

TEST(UpdateGuard, TheApplicationsGuardIsTheOneInTheStateStore) {
    corvel::test::TestCore test;
    quelt::AppHandle app(test.core);
    // Without a managed UpdateGuard claim_update fails; once app.manage registers one, the first
    // claim holds it and the second is refused.
    auto missing = quelt::updater::claim_update(app);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "the updater component is not installed");

    app.manage(std::make_shared<UpdateGuard>());
    auto startup = quelt::updater::claim_update(app);
    ASSERT_TRUE(startup);
    auto page = quelt::updater::claim_update(app);
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().message, "an update is already being downloaded or installed");
}

}  // namespace
