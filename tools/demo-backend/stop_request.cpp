/*
 * Routes SIGTERM and SIGINT to one waiting thread by blocking them in every thread and taking them
 * with sigwait, and stops the server by repeating its stop under a mutex until the listening
 * thread marks its end or the time limit passes.
 */
#include "stop_request.hpp"

#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace demo {

namespace {

sigset_t stop_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

}  // namespace

void block_stop_signals() {
    sigset_t set = stop_signal_set();
    // pthread_sigmask changes only the calling thread's mask; threads created later inherit it.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void watch_stop_signals(std::function<void(int)> on_signal) {
    std::thread([on_signal = std::move(on_signal)] {
        sigset_t set = stop_signal_set();
        for (;;) {
            int signal_number = 0;
            // Sleeps until a stop signal comes; the process ends from another thread meanwhile.
            if (sigwait(&set, &signal_number) == 0) on_signal(signal_number);
        }
    }).detach();
}

bool request_server_stop(ServerStop& stop, std::chrono::milliseconds limit) {
    const auto give_up_at = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(stop.mutex);
    while (!stop.done) {
        stop.server.stop();
        const auto now = std::chrono::steady_clock::now();
        if (now >= give_up_at) return false;
        // Each wait lasts at most 50 ms so that stop() is reissued; with the default 120 ms limit
        // the waits run about 50, 50 and 20 ms before giving up.
        stop.listen_ended.wait_for(lock, std::min<std::chrono::steady_clock::duration>(
                                             std::chrono::milliseconds(50), give_up_at - now));
    }
    return true;
}

void mark_listen_ended(ServerStop& stop) {
    std::lock_guard lock(stop.mutex);
    stop.done = true;
    stop.listen_ended.notify_all();
}

}  // namespace demo
