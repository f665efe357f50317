#pragma once
// The async runtime: a pool of worker threads for tasks that may block for a long time (a task may even
// live for the whole run). It keeps `min_workers` threads and starts another whenever a task arrives while
// every worker is busy, so a task never waits behind a blocked one; extra workers that stay idle for a
// while end again. Threads are named "quelt-worker-N".
#include <cstddef>
#include <functional>
#include <memory>

namespace quelt {

class Runtime {
public:
    explicit Runtime(std::size_t min_workers = 4);
    // Does not wait for running tasks (they may never end); idle workers leave, busy ones leave after their
    // task, and tasks already queued still run first.
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Any thread, tasks included. An exception thrown by a task is swallowed (the worker lives on), after
    // it has unwound the task's own locks. Throws std::runtime_error only when every worker is busy and no
    // new thread can be started; the task is then dropped.
    void spawn(std::function<void()> task);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace quelt
