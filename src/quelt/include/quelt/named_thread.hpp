#pragma once
// The one way the program starts a thread: with a name and a stack size of its choosing (std::thread offers
// neither), joined or left to run on its own. Any thread may call these.
#include <pthread.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "quelt/error.hpp"

namespace quelt {

struct ThreadOptions {
    // Given to the system, which keeps at most 15 bytes of it; a report of an abnormal end carries it whole.
    // Empty: the thread keeps the name the system gives it (its starter's).
    std::string name;
    std::size_t stack_size = 0;  // 0: the system's default for new threads
};

// A started thread. Dropped without join(), the thread runs on by itself (detached).
class NamedThread {
public:
    NamedThread() = default;
    NamedThread(NamedThread&& other) noexcept;
    NamedThread& operator=(NamedThread&& other) noexcept;
    NamedThread(const NamedThread&) = delete;
    NamedThread& operator=(const NamedThread&) = delete;
    ~NamedThread();

    bool joinable() const { return thread_.has_value(); }
    // Waits, unbounded, until the thread has ended. Fails with the system's error text (the thread is then
    // left detached) or when there is no thread to wait for.
    [[nodiscard]] Result<void> join();

private:
    friend Result<NamedThread> start_thread(ThreadOptions options, std::move_only_function<void()> body);
    explicit NamedThread(pthread_t thread) : thread_(thread) {}
    void detach();

    std::optional<pthread_t> thread_;
};

// Starts `body` on a new thread. An exception escaping `body` ends only that thread, after a report on
// standard error: "thread '<name>' ended abnormally: <what>". Fails with the system's error text, as
// "<text> (os error <number>)"; `body` is then destroyed without running.
[[nodiscard]] Result<NamedThread> start_thread(ThreadOptions options, std::move_only_function<void()> body);

// The same for a detached thread the program cannot do without: if it cannot be started, the program stops
// with "failed to spawn thread: " and the system's error on standard error.
void start_thread_or_stop(ThreadOptions options, std::move_only_function<void()> body);

// The text of a system error number as the thread starter reports it: "<text> (os error <number>)".
std::string os_error_text(int number);

}  // namespace quelt
