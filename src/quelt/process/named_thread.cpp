/*
 * Starts pthreads that carry a name and a move-only body, and wraps each handle in NamedThread,
 * which either joins or detaches it. start_thread hands a heap ThreadStart to thread_entry, which
 * takes ownership, sets the truncated name, runs the body and reports any exception to standard
 * error instead of letting it escape the thread. A NamedThread that is destroyed or overwritten
 * without a join detaches its thread, which then keeps running unowned.
 */
#include "quelt/named_thread.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>

namespace quelt {

namespace {

struct ThreadStart {
    std::string name;
    std::move_only_function<void()> body;
};

void report_abnormal_end(const std::string& name, const char* what) {
    std::fprintf(stderr, "thread '%s' ended abnormally: %s\n", name.empty() ? "<unnamed>" : name.c_str(),
                 what);
}

void* thread_entry(void* raw) {
    // Taking ownership at once frees the ThreadStart however the body ends.
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(raw));
    if (!start->name.empty()) {
        char short_name[16] = {};  // the kernel keeps 15 bytes and the terminator
        // A name of 16 bytes or more is cut to its first 15, so "quelt-group-guard" becomes
        // "quelt-group-gua".
        std::strncpy(short_name, start->name.c_str(), sizeof short_name - 1);
        pthread_setname_np(pthread_self(), short_name);
    }
    try {
        start->body();
    } catch (const std::exception& error) {
        report_abnormal_end(start->name, error.what());
    } catch (...) {
        report_abnormal_end(start->name, "unknown exception");
    }
    return nullptr;  // the body's captures are destroyed on the way out
}

}  // namespace

std::string os_error_text(int number) {
    return std::string(std::strerror(number)) + " (os error " + std::to_string(number) + ")";
}

NamedThread::NamedThread(NamedThread&& other) noexcept
    : thread_(std::exchange(other.thread_, std::nullopt)) {}

NamedThread& NamedThread::operator=(NamedThread&& other) noexcept {
    if (this != &other) {
        detach();
        thread_ = std::exchange(other.thread_, std::nullopt);
    }
    return *this;
}

NamedThread::~NamedThread() { detach(); }

void NamedThread::detach() {
    if (thread_) pthread_detach(*std::exchange(thread_, std::nullopt));
}

[[nodiscard]] Result<void> NamedThread::join() {
    if (!thread_) return fail("no thread to wait for");
    const int error = pthread_join(*thread_, nullptr);
    if (error != 0) {
        // After a failed join the handle is detached and dropped, so a second join reports that no
        // thread is left.
        detach();
        return fail(os_error_text(error));
    }
    thread_.reset();
    return {};
}

[[nodiscard]] Result<NamedThread> start_thread(ThreadOptions options, std::move_only_function<void()> body) {
    const std::size_t stack_size = options.stack_size;
    auto start = std::make_unique<ThreadStart>(ThreadStart{std::move(options.name), std::move(body)});
    pthread_attr_t attributes;
    if (const int error = pthread_attr_init(&attributes)) return fail(os_error_text(error));
    int error = stack_size == 0 ? 0 : pthread_attr_setstacksize(&attributes, stack_size);
    pthread_t thread{};
    if (!error) error = pthread_create(&thread, &attributes, thread_entry, start.get());
    pthread_attr_destroy(&attributes);
    if (error) return fail(os_error_text(error));
    (void)start.release();  // the thread owns it now
    return NamedThread(thread);
}

void start_thread_or_stop(ThreadOptions options, std::move_only_function<void()> body) {
    auto started = start_thread(std::move(options), std::move(body));
    if (started) return;
    std::fprintf(stderr, "failed to spawn thread: %s\n", started.error().message.c_str());
    std::abort();
}

}  // namespace quelt
