#pragma once
// An application core without a toolkit for the voice overlay's logic: VoiceState registered, windows
// listed by label only, and a "main thread" that is not the test's, so requests meant for it are queued
// and never run.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "core/app_core.hpp"
#include "voice/voice_state.hpp"

namespace corvel::test {

struct VoiceTestApp {
    std::shared_ptr<quelt::detail::AppCore> core = std::make_shared<quelt::detail::AppCore>();
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::deque<std::function<void()>>> posted =
        std::make_shared<std::deque<std::function<void()>>>();
    quelt::AppHandle app{core};
    std::shared_ptr<VoiceState> voice;

    explicit VoiceTestApp(bool wayland = false) {
        std::thread::id elsewhere;
        std::thread([&] { elsewhere = std::this_thread::get_id(); }).join();
        core->main.attach(
            [mutex = mutex, posted = posted](std::function<void()> task) {
                std::lock_guard lock(*mutex);
                posted->push_back(std::move(task));
            },
            elsewhere);
        voice = std::make_shared<VoiceState>("/nonexistent/data", wayland, false);
        app.manage(voice);
    }

    ~VoiceTestApp() {
        // Queued requests hold the core; dropping them breaks the cycle through the poster.
        std::lock_guard lock(*mutex);
        posted->clear();
    }
    VoiceTestApp(const VoiceTestApp&) = delete;
    VoiceTestApp& operator=(const VoiceTestApp&) = delete;

    void add_window(std::string label) {
        std::lock_guard lock(core->labels_mutex);
        core->labels.push_back(std::move(label));
    }

    std::size_t posted_count() const {
        std::lock_guard lock(*mutex);
        return posted->size();
    }
};

}  // namespace corvel::test
