#pragma once
// Getting work onto the main thread: post (never waits) and invoke (waits, bounded by the loop's life).
// The toolkit side supplies the poster that queues a task on the event loop.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "quelt/error.hpp"

namespace quelt::detail {

inline constexpr const char* kLoopGone = "the event loop is gone";
inline constexpr const char* kNoAnswer = "the main thread gave no answer in time";

class MainDispatcher {
public:
    using Poster = std::function<void(std::function<void()>)>;

    // Set once, on the main thread, before any other thread can reach the dispatcher.
    void attach(Poster poster, std::thread::id main_thread);

    bool is_main_thread() const { return std::this_thread::get_id() == main_thread_; }
    // Any thread. False once closed (the task is dropped).
    bool post(std::function<void()> task);
    // Any thread. On the main thread runs at once; elsewhere waits until the task ran or the dispatcher
    // closed. Whatever the task throws comes back as the error.
    [[nodiscard]] Result<void> invoke(std::function<void()> task);
    // As invoke, but gives up with kNoAnswer when the task has not started within `limit`; a task given up
    // on never runs. Once started it is waited for, so its outcome is never lost.
    [[nodiscard]] Result<void> invoke_within(std::function<void()> task, std::chrono::milliseconds limit);
    // Main thread, when the loop has ended: every waiting invoke fails, later posts are refused.
    void close();
    bool closed() const;

private:
    struct Waiter {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        bool gone = false;
        bool failed = false;
        bool started = false;
        bool abandoned = false;
        std::string error;
    };

    [[nodiscard]] Result<void> invoke_waiting(std::function<void()> task,
                                              std::optional<std::chrono::milliseconds> limit);

    mutable std::mutex mutex_;
    Poster poster_;
    std::thread::id main_thread_;
    bool closed_ = false;
    std::list<std::weak_ptr<Waiter>> waiters_;
};

}  // namespace quelt::detail
