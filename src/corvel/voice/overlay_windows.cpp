#include "voice/overlay_windows.hpp"

#include <cstdio>
#include <string>

#include "access/window_labels.hpp"
#include "quelt/url.hpp"
#include "voice/voice_activation.hpp"
#include "voice/voice_state.hpp"

namespace corvel {

namespace {

// Once the window is made (on the main thread), not waited for.
void post_join_all_spaces(const quelt::Window& window) {
    window.app().post([window] { join_all_spaces(window); });
}

// Both windows share everything but their size, and the assistant's workspace settings under Wayland.
quelt::WindowBuilder overlay_builder(const char* label, quelt::ExternalUrl url, double width, double height,
                                     bool float_above) {
    quelt::WindowBuilder builder(label, std::move(url));
    builder.inner_size(width, height)
        .visible(false)
        .resizable(false)
        .decorations(false)
        .shadow(false)
        .transparent(true)
        .webview_transparent(true)
        .focused(false)
        .accept_first_mouse(true)
        .drag_drop_enabled(false)
        // Asked for at the moment "main" starts loading the backend's page: the overlays themselves, their
        // pages and their web process wait until "main" has painted it, unless something needs them sooner
        // (made then, their pages still wait for that paint, or until they are shown).
        .create_after_paint_of(quelt::kMainWindowLabel)
        .load_after_paint_of(quelt::kMainWindowLabel);
    if (float_above)
        builder.always_on_top(true).always_on_bottom(false).visible_on_all_workspaces(true).on_made(
            post_join_all_spaces);
    return set_overlay_title(std::move(builder));
}

void report_build_failure(const quelt::Error& error) {
    std::fprintf(stderr, "[voice] could not create floating windows: %s\n", error.message.c_str());
}

}  // namespace

std::optional<quelt::ExternalUrl> overlay_url(std::uint16_t port, std::string_view label) {
    std::string text = "http://127.0.0.1:" + std::to_string(port) + "/#/" + std::string(label);
    if (!quelt::is_absolute_url(text)) return std::nullopt;
    return quelt::ExternalUrl{std::move(text)};
}

void join_all_spaces(const quelt::Window& window) {
    // Sticky and above are added to whatever state the window already has; each failure is passed over.
    (void)window.set_visible_on_all_workspaces(true);
    (void)window.set_always_on_top(true);
}

quelt::WindowBuilder set_overlay_title(quelt::WindowBuilder builder) {
    builder.title("Corvel");
    return builder;
}

void create_overlay_windows(const quelt::AppHandle& app, std::uint16_t port) {
    auto voice = app.try_state<VoiceState>();
    const bool wayland = voice && voice->wayland;

    if (!wayland && !app.window(kMascotWindowLabel)) {
        if (auto url = overlay_url(port, kMascotWindowLabel)) {
            auto built = overlay_builder(kMascotWindowLabel, std::move(*url), 128, 150, true).build(app);
            if (!built) {
                report_build_failure(built.error());
                return;
            }
        }
    }

    if (app.window(kAssistantWindowLabel)) return;
    auto url = overlay_url(port, kAssistantWindowLabel);
    if (!url) return;
    auto builder = overlay_builder(kAssistantWindowLabel, std::move(*url), 380, 260, !wayland);
    builder.on_page_load(on_assistant_page_load);
    // Both overlays show pages of the backend's one origin and are hidden most of the time: one web process
    // serves both.
    builder.share_web_process_with(kMascotWindowLabel);
    if (auto built = builder.build(app); !built) report_build_failure(built.error());
}

void move_overlay_windows(const quelt::AppHandle& app, std::uint16_t port) {
    const std::string origin = "http://127.0.0.1:" + std::to_string(port) + "/";
    for (const char* label : {kMascotWindowLabel, kAssistantWindowLabel}) {
        auto window = app.window(label);
        if (!window) continue;
        auto url = overlay_url(port, label);
        auto current = window->url();
        if (url && current && !current->starts_with(origin)) (void)window->navigate(url->url);
    }
}

}  // namespace corvel
