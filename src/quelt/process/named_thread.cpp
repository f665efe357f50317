#include "quelt/named_thread.hpp"

#include <pthread.h>

#include <cstring>
#include <memory>
#include <string>

namespace corvel {

namespace {

struct ThreadStart {
    std::string name;
    std::move_only_function<void()> body;
};

void* thread_entry(void* raw) {
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(raw));
    pthread_setname_np(pthread_self(), start->name.c_str());
    try {
        start->body();
    } catch (...) {
        // Nothing to report to: the thread is detached. Its captures are destroyed on the way out.
    }
    return nullptr;
}

}  // namespace

[[nodiscard]] quelt::Result<void> spawn_named_thread(std::string_view name, std::size_t stack_size,
                                                     std::move_only_function<void()> body) {
    auto start = std::make_unique<ThreadStart>(ThreadStart{std::string(name.substr(0, 15)), std::move(body)});

    pthread_attr_t attributes;
    if (const int error = pthread_attr_init(&attributes)) return quelt::fail(std::strerror(error));
    int error = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (!error) error = pthread_attr_setstacksize(&attributes, stack_size);
    pthread_t thread;
    if (!error) error = pthread_create(&thread, &attributes, thread_entry, start.get());
    pthread_attr_destroy(&attributes);
    if (error) return quelt::fail(std::strerror(error));
    (void)start.release();  // the thread owns it now
    return {};
}

}  // namespace corvel
