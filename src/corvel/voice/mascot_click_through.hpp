#pragma once
// Click-through of the mascot: outside the rectangles its page declares, the mascot lets the pointer through
// to the windows below. Opt-in through CORVEL_VOICE_CLICK_THROUGH=1. A poller thread tests the cursor every
// 60 ms on an X connection of its own and switches the window (through the main thread) only when the answer
// changes; once the pointer and the mascot are still and the window has what the answer asks for, it sleeps
// until the pointer or the mascot moves or a new list comes, and tests at once then. Both the command and the
// poller take only the `hit` mutex of VoiceState, and the poller holds it across its waits for the main
// thread, so nothing on the main thread may take it.
#include <chrono>
#include <functional>
#include <string_view>
#include <vector>

#include "quelt/app_handle.hpp"
#include "quelt/error.hpp"
#include "voice/voice_state.hpp"

namespace corvel {

inline constexpr std::string_view kMascotHoverEvent = "corvel:voice-mascot-hover";
inline constexpr std::string_view kHitRectsInvalid = "voice_hit_rects_invalid";
inline constexpr const char* kClickThroughVariable = "CORVEL_VOICE_CLICK_THROUGH";
inline constexpr auto kMascotPollPeriod = std::chrono::milliseconds(60);

// Starts `body` on a new detached thread; false when the system gives no thread.
using PollerStarter = std::function<bool(std::function<void()> body)>;
bool start_poller_thread(std::function<void()> body);

// True only when the variable is set to exactly "1"; read anew on every call. Any thread.
bool click_through_enabled();

// The body of "voice_set_mascot_hit_rects" once the framework has read `rects`: stores a checked list and
// starts the poller, or switches click-through off for an empty list. Fails with "voice_hit_rects_invalid".
// Not on the main thread (it holds `hit`).
[[nodiscard]] quelt::Result<void> voice_set_mascot_hit_rects(
    const quelt::AppHandle& app, std::vector<HitRect> rects,
    const PollerStarter& start = start_poller_thread);

// The poller's thread body: ends when the list is empty, the mascot is gone or `hit` is marked failed.
void mascot_hover_poller(const quelt::AppHandle& app);

}  // namespace corvel
