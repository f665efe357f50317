#include "core/runtime.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>

#include "quelt/named_thread.hpp"

namespace quelt {

namespace {
// How long a worker above the minimum waits for work before it ends.
constexpr auto extra_worker_linger = std::chrono::seconds(30);
}  // namespace

struct Runtime::State {
    std::mutex mutex;
    std::condition_variable work_ready;
    std::deque<std::function<void()>> queue;
    std::size_t min_workers = 0;
    std::size_t workers = 0;  // started and not yet ended
    std::size_t idle = 0;     // waiting for work
    std::size_t next_number = 1;
    bool stopping = false;
};

namespace {

void worker_loop(const std::shared_ptr<Runtime::State>& state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        if (state->queue.empty()) {
            if (state->stopping) break;
            ++state->idle;
            bool woke;
            if (state->workers > state->min_workers) {
                woke = state->work_ready.wait_for(lock, extra_worker_linger,
                                                  [&] { return !state->queue.empty() || state->stopping; });
            } else {
                // Unbounded on purpose: a resident worker sleeps until there is work or the runtime goes.
                state->work_ready.wait(lock, [&] { return !state->queue.empty() || state->stopping; });
                woke = true;
            }
            --state->idle;
            if (!woke) break;
            continue;
        }
        auto task = std::move(state->queue.front());
        state->queue.pop_front();
        lock.unlock();
        try {
            task();
        } catch (...) {
            // A failed task must not take the worker, and with it every later task, down.
        }
        task = nullptr;  // a task's captures are released outside the pool's lock
        lock.lock();
    }
    --state->workers;
}

// Throws std::runtime_error with the system's error when no thread can be started.
void start_worker(const std::shared_ptr<Runtime::State>& state) {
    const std::size_t number = state->next_number++;
    auto started = start_thread({"quelt-worker-" + std::to_string(number)}, [state] { worker_loop(state); });
    if (!started) throw std::runtime_error("cannot start a worker thread: " + started.error().message);
    ++state->workers;
}

}  // namespace

Runtime::Runtime(std::size_t min_workers) : state_(std::make_shared<State>()) {
    std::lock_guard lock(state_->mutex);
    state_->min_workers = min_workers == 0 ? 1 : min_workers;
    for (std::size_t i = 0; i < state_->min_workers; ++i) start_worker(state_);
}

Runtime::~Runtime() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->work_ready.notify_all();
}

void Runtime::spawn(std::function<void()> task) {
    {
        std::lock_guard lock(state_->mutex);
        state_->queue.push_back(std::move(task));
        // Each idle worker takes one queued task; anything beyond that needs a new worker.
        if (state_->queue.size() > state_->idle) {
            try {
                start_worker(state_);
            } catch (...) {
                if (state_->workers == 0 || state_->idle == 0) {
                    state_->queue.pop_back();
                    throw;
                }
            }
        }
    }
    state_->work_ready.notify_one();
}

}  // namespace quelt
