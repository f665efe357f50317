// Pages that start loading only once another window has painted its page: windows made hidden beside a
// window that is loading would otherwise start their web process and load their pages at the same moment,
// and delay that window's first paint by as much as they cost.
#include <algorithm>
#include <utility>

#include "gtk/native_app.hpp"

namespace quelt::detail {

namespace {

// What a posted step needs to find its window again: the window may be gone by then.
struct WindowRef {
    std::weak_ptr<AppCore> core;
    std::string label;
};

void free_window_ref(gpointer data) { delete static_cast<WindowRef*>(data); }

void start_deferred_load(const std::shared_ptr<AppCore>& core, NativeWindow& window) {
    assert_main_thread();
    if (!window.deferred_url) return;
    const std::string url = std::exchange(window.deferred_url, std::nullopt).value();
    if (window.deferred_bound != 0) g_source_remove(std::exchange(window.deferred_bound, 0u));
    core->held_events.stop_holding(window.label);
    load_page(core, window, url);
}

gboolean on_bound_passed(gpointer data) {
    assert_main_thread();
    const auto* ref = static_cast<WindowRef*>(data);
    if (auto core = ref->core.lock())
        if (NativeWindow* window = find_native_window(*core, ref->label)) {
            window->deferred_bound = 0;  // this source ends on return
            start_deferred_load(core, *window);
        }
    return G_SOURCE_REMOVE;
}

void on_first_map(GtkWidget*, gpointer data) {
    assert_main_thread();
    auto* window = static_cast<NativeWindow*>(data);
    if (auto core = window->core.lock()) start_deferred_load(core, *window);
}

// After the frame that drew the page: the waiters' loads start once that frame is out.
gboolean release_waiters(gpointer data) {
    assert_main_thread();
    const auto* ref = static_cast<WindowRef*>(data);
    auto core = ref->core.lock();
    if (!core) return G_SOURCE_REMOVE;
    NativeWindow* painted = find_native_window(*core, ref->label);
    if (!painted) return G_SOURCE_REMOVE;
    for (const std::string& label : std::exchange(painted->paint_waiters, {}))
        if (NativeWindow* waiter = find_native_window(*core, label)) start_deferred_load(core, *waiter);
    return G_SOURCE_REMOVE;
}

// The window whose paint a window made with `config` waits for: none when it names none, or that window is
// gone or is loading nothing.
NativeWindow* awaited_paint(AppCore& core, const WindowConfig& config) {
    if (!config.load_after_paint_of) return nullptr;
    NativeWindow* awaited = find_native_window(core, *config.load_after_paint_of);
    if (awaited == nullptr || awaited->label == config.label || !awaited->paint_due) return nullptr;
    return awaited;
}

}  // namespace

void load_page(const std::shared_ptr<AppCore>& core, NativeWindow& window, const std::string& url) {
    assert_main_thread();
    // A view in another's web process that loads before that one has started loading stalls every load of
    // the context: the other goes first.
    if (window.config.share_web_process_with)
        if (NativeWindow* other = find_native_window(*core, *window.config.share_web_process_with);
            other && other != &window)
            start_deferred_load(core, *other);
    if (window.deferred_url) {
        // Told to go elsewhere while waiting: it goes now, and there.
        window.deferred_url = url;
        start_deferred_load(core, window);
        return;
    }
    if (!window.webview) make_web_view(core, window);
    window.paint_due = true;
    window.paint_on_next_draw = false;
    webkit_web_view_load_uri(window.webview, url.c_str());
}

bool view_waits_for_paint(AppCore& core, const WindowConfig& config) {
    return config.share_web_process_with && awaited_paint(core, config) != nullptr;
}

void load_first_page(const std::shared_ptr<AppCore>& core, NativeWindow& window, const std::string& url) {
    assert_main_thread();
    NativeWindow* awaited = awaited_paint(*core, window.config);
    if (awaited == nullptr || awaited == &window) {
        load_page(core, window, url);
        return;
    }
    window.deferred_url = url;
    awaited->paint_waiters.push_back(window.label);
    core->held_events.hold(window.label);
    window.commits_since_hold = 0;
    window.deferred_bound = g_timeout_add_full(G_PRIORITY_DEFAULT, kDeferredLoadBoundMs, on_bound_passed,
                                               new WindowRef{core, window.label}, free_window_ref);
    g_signal_connect(window.window, "map", G_CALLBACK(on_first_map), &window);
}

void note_load_event(const std::shared_ptr<AppCore>& core, NativeWindow& window, WebKitLoadEvent event) {
    assert_main_thread();
    if (event == WEBKIT_LOAD_COMMITTED && window.commits_since_hold >= 0 && ++window.commits_since_hold > 1) {
        // A second document: the held events were the first one's.
        core->held_events.drop(window.label);
        window.commits_since_hold = -1;
    }
    // Finished comes after a failure too: either way the next draw shows what the load left.
    if (event == WEBKIT_LOAD_FINISHED && window.paint_due) window.paint_on_next_draw = true;
}

void note_draw(const std::shared_ptr<AppCore>& core, NativeWindow& window) {
    if (!window.paint_on_next_draw) return;
    window.paint_on_next_draw = false;
    window.paint_due = false;
    if (window.paint_waiters.empty()) return;
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, release_waiters, new WindowRef{core, window.label},
                    free_window_ref);
}

void forget_paint_waits(AppCore& core, NativeWindow& window) {
    assert_main_thread();
    if (window.deferred_bound != 0) g_source_remove(std::exchange(window.deferred_bound, 0u));
    core.held_events.drop(window.label);
}

}  // namespace quelt::detail
