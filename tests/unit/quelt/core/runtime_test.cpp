#include "core/runtime.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <string>

#include "quelt/channel.hpp"

namespace quelt {
namespace {

// A gate that blocked tasks wait on; opened at the end of each test so no task outlives its captures.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened_cv;
    bool opened = false;
    void wait() {
        std::unique_lock lock(mutex);
        // Bounded so a failing test cannot hang its workers for good.
        opened_cv.wait_for(lock, std::chrono::seconds(60), [&] { return opened; });
    }
    void open() {
        {
            std::lock_guard lock(mutex);
            opened = true;
        }
        opened_cv.notify_all();
    }
};

TEST(Runtime, GrowsWhenEveryWorkerIsBlocked) {
    auto gate = std::make_shared<Gate>();
    auto [done_tx, done_rx] = make_channel<int>();
    Runtime runtime(2);
    constexpr int blocked = 10;
    std::latch all_blocked(blocked);
    for (int i = 0; i < blocked; ++i) {
        runtime.spawn([gate, &all_blocked] {
            all_blocked.count_down();
            gate->wait();
        });
    }
    all_blocked.wait();  // ten tasks run at once on a pool that started with two workers
    runtime.spawn([tx = done_tx] { tx.send(1); });
    EXPECT_EQ(done_rx.recv_for(std::chrono::seconds(30)), 1);
    gate->open();
}

TEST(Runtime, NamesItsThreads) {
    auto [tx, rx] = make_channel<std::string>();
    Runtime runtime(1);
    runtime.spawn([tx] {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        tx.send(name);
    });
    auto name = rx.recv_for(std::chrono::seconds(30));
    ASSERT_TRUE(name);
    EXPECT_TRUE(name->starts_with("quelt-worker-")) << *name;
}

TEST(Runtime, ATaskThatThrowsLeavesThePoolWorking) {
    auto [tx, rx] = make_channel<int>();
    Runtime runtime(1);
    runtime.spawn([] { throw std::runtime_error("task failed"); });
    runtime.spawn([tx] { tx.send(2); });
    EXPECT_EQ(rx.recv_for(std::chrono::seconds(30)), 2);
}

TEST(Runtime, RunsManyTasksEachOnce) {
    auto [tx, rx] = make_channel<int>();
    std::atomic<int> sum = 0;
    {
        Runtime runtime(4);
        for (int i = 1; i <= 1000; ++i) {
            runtime.spawn([i, &sum, tx] {
                sum += i;
                tx.send(i);
            });
        }
        for (int i = 0; i < 1000; ++i) ASSERT_TRUE(rx.recv_for(std::chrono::seconds(30)));
    }
    EXPECT_EQ(sum.load(), 500500);
}

TEST(Runtime, DestroyingItDoesNotWaitForABlockedTask) {
    auto gate = std::make_shared<Gate>();
    auto [tx, rx] = make_channel<int>();
    std::latch started(1);
    {
        Runtime runtime(1);
        runtime.spawn([gate, tx, &started] {
            started.count_down();
            gate->wait();
            tx.send(3);
        });
        started.wait();
    }
    // The runtime is gone while its task still waits; the task finishes afterwards all the same.
    gate->open();
    EXPECT_EQ(rx.recv_for(std::chrono::seconds(30)), 3);
}

}  // namespace
}  // namespace quelt
