/*
 * Moves work onto the main thread through the poster given to attach. post hands a task over
 * without waiting. invoke and invoke_within wrap the task in a closure that records its outcome on
 * a shared Waiter, then block on that waiter's condition variable. mutex_ guards the poster, the
 * closed flag and a list of weak references to pending waiters. close sets the flag and wakes each
 * waiter still alive, so no invoke waits past the loop's end.
 */
#include "core/main_dispatcher.hpp"

#include <exception>

namespace quelt::detail {

namespace {
// Rethrows the exception in flight, so it is only valid inside a catch handler; a std::exception
// yields its what() text, anything else a fixed text.
std::string describe_current_exception() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}
}  // namespace

void MainDispatcher::attach(Poster poster, std::thread::id main_thread) {
    std::lock_guard lock(mutex_);
    poster_ = std::move(poster);
    main_thread_ = main_thread;
}

bool MainDispatcher::post(std::function<void()> task) {
    Poster poster;
    {
        std::lock_guard lock(mutex_);
        if (closed_ || !poster_) return false;
        // The poster is copied under the lock and called outside it, so a slow or re-entering
        // poster never holds mutex_.
        poster = poster_;
    }
    poster(std::move(task));
    return true;
}

Result<void> MainDispatcher::invoke(std::function<void()> task) {
    return invoke_waiting(std::move(task), std::nullopt);
}

Result<void> MainDispatcher::invoke_within(std::function<void()> task, std::chrono::milliseconds limit) {
    return invoke_waiting(std::move(task), limit);
}

Result<void> MainDispatcher::invoke_waiting(std::function<void()> task,
                                            std::optional<std::chrono::milliseconds> limit) {
    // On the main thread the task runs inline, because waiting for the loop would block the only
    // thread that could run it.
    if (is_main_thread()) {
        try {
            task();
            return {};
        } catch (...) {
            return fail(describe_current_exception());
        }
    }
    auto waiter = std::make_shared<Waiter>();
    {
        std::lock_guard lock(mutex_);
        if (closed_ || !poster_) return fail(kLoopGone);
        // Pruning expired entries keeps the list from growing with every finished invoke.
        waiters_.remove_if([](const std::weak_ptr<Waiter>& w) { return w.expired(); });
        waiters_.push_back(waiter);
    }
    // The closure owns the waiter through a shared_ptr, so the waiter outlives an invoke that has
    // already returned on timeout.
    auto run = [waiter, task = std::move(task)] {
        {
            std::lock_guard lock(waiter->mutex);
            // started and abandoned are both set under waiter->mutex, so either the task runs or
            // the caller gives up, never both.
            if (waiter->abandoned) return;
            waiter->started = true;
        }
        std::string error;
        bool failed = false;
        try {
            task();
        } catch (...) {
            failed = true;
            error = describe_current_exception();
        }
        std::lock_guard lock(waiter->mutex);
        waiter->done = true;
        waiter->failed = failed;
        waiter->error = std::move(error);
        waiter->cv.notify_all();
    };
    if (!post(std::move(run))) return fail(kLoopGone);
    // Bounded by the loop's life: close() wakes every waiter when the loop ends.
    std::unique_lock lock(waiter->mutex);
    auto finished = [&] { return waiter->done || waiter->gone; };
    // With a 100 ms limit and a task that starts at 80 ms, wait_for returns false but started is
    // true, so the code falls through to the unbounded wait below; had it not started, it is
    // marked abandoned and kNoAnswer returns.
    if (limit && !waiter->cv.wait_for(lock, *limit, finished) && !waiter->started) {
        waiter->abandoned = true;
        return fail(kNoAnswer);
    }
    waiter->cv.wait(lock, finished);
    // Woken by close without the task finishing.
    if (!waiter->done) return fail(kLoopGone);
    if (waiter->failed) return fail(waiter->error);
    return {};
}

void MainDispatcher::close() {
    std::list<std::weak_ptr<Waiter>> waiters;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        // Waiters are woken after mutex_ is released, so mutex_ is never held while a waiter's
        // mutex is taken.
        waiters.swap(waiters_);
    }
    for (auto& weak : waiters) {
        // lock() fails for waiters whose invoke has already returned; those are skipped.
        if (auto waiter = weak.lock()) {
            std::lock_guard lock(waiter->mutex);
            waiter->gone = true;
            waiter->cv.notify_all();
        }
    }
}

bool MainDispatcher::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

}  // namespace quelt::detail
