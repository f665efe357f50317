#pragma once
// Everything a window is created with. Plain data; any thread may build one.
#include <optional>
#include <string>
#include <variant>

namespace quelt {

// A page the application serves itself ("index.html" loads quelt://localhost/index.html).
struct AppPage {
    std::string path;
};

// Any other address, loaded as given ("http://127.0.0.1:8080/#/mascot").
struct ExternalUrl {
    std::string url;
};

using WindowUrl = std::variant<AppPage, ExternalUrl>;

// The address a WindowUrl loads.
std::string resolve_window_url(const WindowUrl& url);

// The scheme and origin under which app pages are served.
inline constexpr const char* kAppScheme = "quelt";
inline constexpr const char* kAppOrigin = "quelt://localhost";

// The label of the application's main window, the one declared windows get unless they say otherwise.
inline constexpr const char* kMainWindowLabel = "main";

// Sizes are logical points. Defaults are the toolkit's ordinary window: a decorated, resizable,
// focused, visible 800x600 window with an opaque page.
struct WindowConfig {
    std::string label = kMainWindowLabel;
    WindowUrl url = AppPage{"index.html"};
    std::string title;
    double width = 800;
    double height = 600;
    std::optional<double> min_width, min_height;
    std::optional<double> max_width, max_height;
    std::optional<double> x, y;  // unset: the window manager places the window
    bool center = false;
    bool create_at_start = true;  // declared windows only: made by the framework before the start-up hook

    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool fullscreen = false;
    bool maximized = false;
    bool decorations = true;
    bool shadow = true;                // X11 draws no shadow of its own; kept for the declaration's sake
    bool transparent = false;          // the window gets an RGBA visual and is painted clear
    bool webview_transparent = false;  // the page's background is transparent
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool skip_taskbar = false;
    bool focused = true;  // the window (and its web view) takes the focus when first shown
    bool focusable = true;
    bool visible = true;
    bool accept_first_mouse = false;  // X11 delivers the first click anyway
    bool drag_drop_enabled = true;    // false: files dropped reach the page as ordinary web drops
    bool zoom_hotkeys = false;
    bool content_protected = false;  // no effect on X11
    std::optional<bool> devtools;    // unset: the web view's default (off)
    // The label of a window whose web process this one's page shares, when that window exists and shares
    // none itself: hidden windows of one origin then cost one web process instead of one each. This view is
    // made once that window's page has committed (its process is settled then), or in a process of its own
    // when that takes longer than `kSharedProcessBoundMs` or this window is shown first. Unset: a process of
    // its own.
    std::optional<std::string> share_web_process_with;
    // The label of a window whose page this one's waits for: this page starts loading once that window has
    // drawn the page it is loading now (its first draw after the load ends), when this window is first
    // shown or navigated, or after `kDeferredLoadBoundMs`, whichever comes first; at once when that window is
    // loading nothing. Events sent to this window before its page loads are held for the page's listeners.
    std::optional<std::string> load_after_paint_of;
    // For a hidden window, the label of a window whose paint the making of this one waits for: until that
    // window has drawn the page it is loading now (as for `load_after_paint_of`), or `kDeferredLoadBoundMs`
    // has passed, this window is only reserved: its label is listed and events sent to it are held, and the
    // first thing that reaches it by label (a window operation, a command or dialog naming it) makes it
    // then. Made at once when that window is loading nothing, or this one is to be shown.
    std::optional<std::string> create_after_paint_of;
};

// How long a page waiting for another window's paint waits at most: a window that is hidden, minimised or
// never finishes loading must not keep the other page from loading.
inline constexpr int kDeferredLoadBoundMs = 3000;

// How long a view waits at most for the web process it is to share to settle: a page that never commits
// must not keep the other from loading. Longer than the paint wait, since on a loaded machine starting a
// web process alone can take seconds.
inline constexpr int kSharedProcessBoundMs = 10000;

}  // namespace quelt
