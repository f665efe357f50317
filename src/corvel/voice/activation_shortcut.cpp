/*
 * Replaces the system-wide voice activation shortcut. The page's text is trimmed and parsed before
 * any lock is taken; the stored shortcut in VoiceState is then swapped under its lock. Every
 * registration made here uses on_voice_shortcut, which turns each press and release into a
 * "corvel:voice-activate" event.
 */
#include "voice/activation_shortcut.hpp"

#include "quelt/accelerator.hpp"
#include "quelt/global_shortcuts.hpp"
#include "quelt/unicode.hpp"
#include "voice/voice_activation.hpp"
#include "voice/voice_state.hpp"

namespace corvel {

namespace {

std::unexpected<quelt::Error> refuse(std::string_view code) { return quelt::fail(std::string(code)); }

}  // namespace

std::optional<std::string_view> requested_accelerator(const std::optional<std::string>& accelerator) {
    if (!accelerator) return std::nullopt;
    std::string_view trimmed = quelt::trim_white_space(*accelerator);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

[[nodiscard]] quelt::Result<void> voice_set_shortcut(const quelt::AppHandle& app,
                                                     const std::optional<std::string>& accelerator) {
    auto voice = app.try_state<VoiceState>();
    // Without voice state the request is answered with the taken code, as there is no separate
    // code for it.
    if (!voice) return refuse(kShortcutTaken);
    auto text = requested_accelerator(accelerator);
    // Only a non-empty request is refused under Wayland; clearing the shortcut still goes through.
    if (text && voice->wayland) return refuse(kShortcutUnsupported);
    std::optional<quelt::Shortcut> requested;
    if (text) {
        auto read = quelt::parse_accelerator(*text);
        if (!read) return refuse(kShortcutInvalid);
        requested = std::move(*read);
    }

    auto stored = voice->voice_shortcut.lock();
    if (stored.failed()) return refuse(kShortcutTaken);
    // Asking for what is already stored (or for none when none is stored) changes no registration.
    if (*stored == requested) return {};
    std::optional<quelt::Shortcut> old = std::move(*stored);
    stored->reset();
    // The old combination counts as gone whatever the component answers.
    if (old) (void)quelt::unregister_shortcut(app, *old);
    if (!requested) return {};
    if (quelt::register_shortcut(app, *requested, on_voice_shortcut)) {
        *stored = std::move(requested);
        return {};
    }
    // When the new combination is refused, the old one is registered again if it can be. The
    // answer is taken either way, and the stored value stays none when the restore fails too.
    if (old && quelt::register_shortcut(app, *old, on_voice_shortcut)) *stored = std::move(old);
    return refuse(kShortcutTaken);
}

void on_voice_shortcut(const quelt::AppHandle& app, const quelt::Shortcut&, quelt::ShortcutState state) {
    const char* pressed = state == quelt::ShortcutState::Pressed ? "pressed" : "released";
    (void)app.emit(kVoiceActivateEvent, nlohmann::json{{"source", "shortcut"}, {"state", pressed}});
}

}  // namespace corvel
