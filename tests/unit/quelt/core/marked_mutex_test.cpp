/*
 * Checks what MarkedMutex's guards are expected to do. A holder that throws while it holds the
 * lock marks the mutex: every later guard reports failed() and sees the data as it was left. A
 * guard that is released normally, or unlocked before the throw, leaves no mark. A guard taken and
 * dropped by a destructor during unwinding leaves no mark either. The last test checks that lock()
 * keeps other threads out.
 */
#include "quelt/marked_mutex.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {

TEST(MarkedMutex, AHolderThatThrowsMarksItForEveryLaterLocker) {
    quelt::MarkedMutex<int> value(1);
    EXPECT_THROW(
        {
            auto guard = value.lock();
            *guard = 2;
            throw std::runtime_error("holder failed");
        },
        std::runtime_error);
    // The first guard was destroyed by the throw while it still held the lock, and the test
    // expects that alone to set the mark.
    auto later = value.lock();
    EXPECT_TRUE(later.failed());
    EXPECT_EQ(*later, 2);  // the data stays as the failed holder left it; nobody repairs it
}

TEST(MarkedMutex, NormalReleaseAndEarlyUnlockLeaveNoMark) {
    quelt::MarkedMutex<int> value;
    {
        auto guard = value.lock();
        *guard = 5;
    }
    // The guard gives up the lock before the exception, so no guard is held while the stack
    // unwinds.
    EXPECT_THROW(
        {
            auto guard = value.lock();
            guard.unlock();
            throw std::runtime_error("after the lock was released");
        },
        std::runtime_error);
    auto later = value.lock();
    EXPECT_FALSE(later.failed());
    EXPECT_EQ(*later, 5);
}

TEST(MarkedMutex, AGuardTakenDuringUnwindingDoesNotMarkOnItsOwn) {
    quelt::MarkedMutex<int> value;
    struct LocksInDestructor {
        quelt::MarkedMutex<int>& v;
        ~LocksInDestructor() {
            // This guard is made and dropped while an exception is unwinding, but its own holder
            // did not throw, so it is expected not to mark.
            auto g = v.lock();
            *g = 9;
        }
    };
    EXPECT_THROW(
        {
            LocksInDestructor d{value};
            throw std::runtime_error("unwinding");
        },
        std::runtime_error);
    EXPECT_FALSE(value.lock().failed());
}

TEST(MarkedMutex, ExcludesOtherThreads) {
    quelt::MarkedMutex<long> counter;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            // Each increment holds the guard across the read and the write, so 4 threads of 10000
            // increments reach 40000 only if none is lost.
            for (int i = 0; i < 10000; ++i) ++*counter.lock();
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(*counter.lock(), 40000);
}

}  // namespace
