#pragma once
// The voice overlay's one application-wide record. Created by the start-up hook and kept in the framework's
// state store for the whole run. Each part has its own failure-marked mutex and no operation holds two of
// them; the main thread takes only `readiness`, because the others are held while waiting for the main
// thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "quelt/marked_mutex.hpp"
#include "quelt/shortcut.hpp"
#include "quelt/tray.hpp"

namespace corvel {

// One clickable rectangle of the mascot, window-local logical points, origin top-left of the client area.
struct HitRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// The activation shortcut as the global-shortcut component keeps it: modifier bits and one key.
using VoiceShortcut = quelt::Shortcut;

// The voice tray while it is switched on: the shell's handle of it.
struct VoiceTray {
    quelt::TrayIcon icon;
};

struct CancelShortcutState {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::uint64_t generation = 0;
    bool registered = false;
};

struct MascotHitState {
    std::vector<HitRect> rects;  // at most four
    bool click_through = false;
    bool poller_running = false;
    // Set by a poller that rests until the pointer moves: a new list must wake it, since the answer may
    // change under a still pointer.
    std::function<void()> wake_poller;
};

struct AssistantReadiness {
    bool ready = false;
    bool pending = false;
};

struct VoiceState {
    quelt::MarkedMutex<std::optional<VoiceShortcut>> voice_shortcut;
    quelt::MarkedMutex<std::optional<VoiceTray>> tray;
    quelt::MarkedMutex<CancelShortcutState> cancel;
    quelt::MarkedMutex<MascotHitState> hit;
    quelt::MarkedMutex<AssistantReadiness> readiness;
    std::filesystem::path data_dir;
    bool wayland = false;
    std::atomic<bool> keep_alive{false};

    VoiceState(std::filesystem::path data_dir, bool wayland, bool pending)
        : readiness(AssistantReadiness{false, pending}), data_dir(std::move(data_dir)), wayland(wayland) {}
};

// True when any argument after the program path, trimmed of Unicode white space, is exactly
// "--asistente" or "--assistant". Pure.
bool has_assistant_flag(const std::vector<std::string>& args);

}  // namespace corvel
