#include "voice/mascot_click_through.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <thread>

#include "access/window_labels.hpp"
#include "quelt/named_thread.hpp"
#include "quelt/pointer_watch.hpp"
#include "voice/hit_rects.hpp"

namespace corvel {

namespace {

[[nodiscard]] quelt::Result<void> invalid() { return quelt::fail(std::string(kHitRectsInvalid)); }

enum class Tick { go_on, stop };

// What the poller keeps between ticks: the pointer, read on an X connection of its own, and the mascot's
// scale, asked of the main thread once with it. Reopened when a read fails (the mascot may have been made
// anew). `resting`: the last two readings agreed and the window has what they ask for, so the next test
// waits for the pointer or the mascot to move instead of the next period.
struct Watch {
    std::shared_ptr<quelt::PointerWatch> pointer;
    double scale = 1;
    quelt::PointerReading last{};
    bool has_last = false;
    bool resting = false;
};

// A rest that nothing ends is cut short after this, in case a wake-up was missed.
inline constexpr auto kLongestRest = std::chrono::seconds(5);

bool same(const quelt::PointerReading& a, const quelt::PointerReading& b) {
    return a.screen.x == b.screen.x && a.screen.y == b.screen.y && a.in_window.x == b.in_window.x &&
           a.in_window.y == b.in_window.y;
}

// One test of the cursor, under `hit`. Only a change of the answer reaches the main thread: a moving pointer
// costs one round trip to the X server a tick and nothing else, a still one nothing at all.
Tick poll_once(const quelt::AppHandle& app, VoiceState& voice, Watch& watch) {
    watch.resting = false;
    auto hit = voice.hit.lock();
    if (hit.failed()) return Tick::stop;
    auto mascot = app.window(kMascotWindowLabel);
    if (!mascot || hit->rects.empty()) {
        hit->poller_running = false;
        hit->wake_poller = nullptr;
        return Tick::stop;
    }
    if (!watch.pointer) {
        auto opened = quelt::watch_pointer(*mascot);
        auto scale = mascot->scale_factor();
        if (!opened || !scale) return Tick::go_on;  // tried again next tick
        watch.pointer = std::make_shared<quelt::PointerWatch>(std::move(*opened));
        watch.scale = *scale;
        watch.has_last = false;
        hit->wake_poller = [weak = std::weak_ptr<quelt::PointerWatch>(watch.pointer)] {
            if (auto pointer = weak.lock()) pointer->interrupt();
        };
    }
    auto reading = watch.pointer->read();
    if (!reading) {
        hit->wake_poller = nullptr;
        watch.pointer.reset();
        return Tick::go_on;
    }
    const bool still = watch.has_last && same(watch.last, *reading);
    watch.last = *reading;
    watch.has_last = true;

    const double s = usable_scale(watch.scale);
    const double cursor_x = reading->screen.x, cursor_y = reading->screen.y;
    const bool inside = inside_any(hit->rects, reading->in_window.x / s, reading->in_window.y / s);
    if (hit->click_through == !inside) {
        watch.resting = still && watch.pointer->hears_motion();
        return Tick::go_on;
    }

    const quelt::PhysicalPosition origin{reading->screen.x - reading->in_window.x,
                                         reading->screen.y - reading->in_window.y};
    const std::string line = mascot_hit_trace_line(cursor_x, cursor_y, origin, watch.scale, inside);
    (void)std::fwrite(line.data(), 1, line.size(), stderr);
    if (!mascot->set_ignore_cursor_events(!inside)) return Tick::go_on;  // tried again next tick
    hit->click_through = !inside;
    (void)app.emit_to(kMascotWindowLabel, kMascotHoverEvent, nlohmann::json{{"inside", inside}});
    return Tick::go_on;
}

}  // namespace

bool start_poller_thread(std::function<void()> body) {
    return quelt::start_thread({}, std::move(body)).has_value();
}

bool click_through_enabled() {
    const char* value = std::getenv(kClickThroughVariable);
    return value != nullptr && std::strcmp(value, "1") == 0;
}

[[nodiscard]] quelt::Result<void> voice_set_mascot_hit_rects(const quelt::AppHandle& app,
                                                             std::vector<HitRect> rects,
                                                             const PollerStarter& start) {
    auto voice = app.try_state<VoiceState>();
    if (!voice) return invalid();
    if (voice->wayland || !click_through_enabled()) return {};
    if (!hit_rects_acceptable(rects)) return invalid();

    auto hit = voice->hit.lock();
    if (hit.failed()) return invalid();
    hit->rects = std::move(rects);
    if (hit->wake_poller) hit->wake_poller();
    if (!hit->rects.empty()) {
        if (hit->poller_running) return {};  // the running poller reads the new list on its next tick
        hit->poller_running = true;
        if (!start([app] { mascot_hover_poller(app); })) {
            // No poller runs, so none may be claimed; the next non-empty list tries again.
            hit->poller_running = false;
            return invalid();
        }
        return {};
    }
    if (hit->click_through) {
        if (auto mascot = app.window(kMascotWindowLabel)) (void)mascot->set_ignore_cursor_events(false);
        hit->click_through = false;
    }
    return {};
}

void mascot_hover_poller(const quelt::AppHandle& app) {
    try {
        Watch watch;
        for (;;) {
            if (watch.resting) {
                watch.pointer->wait_for_change(kLongestRest);
            } else {
                // sleep_for resumes after a signal for the time left.
                std::this_thread::sleep_for(kMascotPollPeriod);
            }
            auto voice = app.try_state<VoiceState>();
            if (!voice || poll_once(app, *voice, watch) == Tick::stop) return;
        }
    } catch (const std::exception&) {
        // A tick that threw has marked `hit` failed on its way out; the poller ends with it.
    }
}

}  // namespace corvel
