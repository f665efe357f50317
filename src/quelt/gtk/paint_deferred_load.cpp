// Pages that start loading only once another window has painted its page: windows made hidden beside a
// window that is loading would otherwise start their web process and load their pages at the same moment,
// and delay that window's first paint by as much as they cost. And views that share another window's web
// process, made only once that process is settled: a view related to a page whose first load is still
// choosing its process can be left in a process that never loads anything, stalling both pages for good.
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

void post_idle(GSourceFunc step, const std::shared_ptr<AppCore>& core, const std::string& label) {
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, step, new WindowRef{core, label}, free_window_ref);
}

// The window whose web process a window made with `config` is to share: none when it names none, or that
// window is gone, is the window itself, or shares another's in turn (so that no two windows wait for each
// other).
NativeWindow* process_owner(AppCore& core, const WindowConfig& config) {
    if (!config.share_web_process_with) return nullptr;
    NativeWindow* owner = find_native_window(core, *config.share_web_process_with);
    if (owner == nullptr || owner->label == config.label || owner->config.share_web_process_with)
        return nullptr;
    return owner;
}

// The owner whose process a view made now could not yet share safely: its page has not committed since
// its last load started (or it has no view yet).
NativeWindow* unsettled_owner(AppCore& core, const WindowConfig& config) {
    NativeWindow* owner = process_owner(core, config);
    if (owner == nullptr || (owner->webview != nullptr && owner->process_settled)) return nullptr;
    return owner;
}

// The window whose paint a window made with `config` waits for: none when it names none, or that window is
// gone or is loading nothing.
NativeWindow* awaited_paint(AppCore& core, const WindowConfig& config) {
    if (!config.load_after_paint_of) return nullptr;
    NativeWindow* awaited = find_native_window(core, *config.load_after_paint_of);
    if (awaited == nullptr || awaited->label == config.label || !awaited->paint_due) return nullptr;
    return awaited;
}

gboolean on_bound_passed(gpointer data);
void on_first_map(GtkWidget*, gpointer data);

void arm_bound(const std::shared_ptr<AppCore>& core, NativeWindow& window, int bound_ms) {
    if (window.deferred_bound != 0) g_source_remove(window.deferred_bound);
    window.deferred_bound = g_timeout_add_full(G_PRIORITY_DEFAULT, bound_ms, on_bound_passed,
                                               new WindowRef{core, window.label}, free_window_ref);
}

// The page waits with `url`: events sent to it meanwhile are held, and the bound and a first map end the
// wait.
void defer(const std::shared_ptr<AppCore>& core, NativeWindow& window, const std::string& url) {
    assert_main_thread();
    if (!window.deferred_url) {
        // A window made from its reservation has held events since then: they are kept.
        if (!std::exchange(window.held_from_reservation, false)) core->held_events.hold(window.label);
        window.commits_since_hold = 0;
    }
    window.deferred_url = url;
    if (window.deferred_bound == 0) arm_bound(core, window, kDeferredLoadBoundMs);
    if (!std::exchange(window.map_watched, true))
        g_signal_connect(window.window, "map", G_CALLBACK(on_first_map), &window);
}

// Waits for the owner's process to settle, from now on for at most its own bound.
void wait_for_process(const std::shared_ptr<AppCore>& core, NativeWindow& window, NativeWindow& owner) {
    if (std::find(owner.process_waiters.begin(), owner.process_waiters.end(), window.label) ==
        owner.process_waiters.end())
        owner.process_waiters.push_back(window.label);
    if (!window.waits_for_process) {
        window.waits_for_process = true;
        arm_bound(core, window, kSharedProcessBoundMs);
    }
}

// Ends the window's wait. `own_process`: the process it was to share is still unsettled after the bound, or
// the window is being shown, so its view is made in a process of its own rather than left waiting on it.
void start_deferred_load(const std::shared_ptr<AppCore>& core, NativeWindow& window,
                         bool own_process = false) {
    assert_main_thread();
    if (!window.deferred_url) return;
    if (window.webview == nullptr && !own_process)
        if (NativeWindow* owner = unsettled_owner(*core, window.config)) {
            // The owner loads first; this view comes once the owner's page has committed.
            start_deferred_load(core, *owner);
            if (unsettled_owner(*core, window.config) != nullptr) {
                wait_for_process(core, window, *owner);
                return;
            }
        }
    const std::string url = std::exchange(window.deferred_url, std::nullopt).value();
    if (window.deferred_bound != 0) g_source_remove(std::exchange(window.deferred_bound, 0u));
    window.waits_for_process = false;
    core->held_events.stop_holding(window.label);
    if (window.webview == nullptr) {
        make_web_view(core, window, !own_process);
    }
    load_page(core, window, url);
}

gboolean on_bound_passed(gpointer data) {
    assert_main_thread();
    const auto* ref = static_cast<WindowRef*>(data);
    if (auto core = ref->core.lock())
        if (NativeWindow* window = find_native_window(*core, ref->label)) {
            window->deferred_bound = 0;  // this source ends on return
            start_deferred_load(core, *window, window->waits_for_process);
        }
    return G_SOURCE_REMOVE;
}

void on_first_map(GtkWidget*, gpointer data) {
    assert_main_thread();
    auto* window = static_cast<NativeWindow*>(data);
    // A window on screen does not wait for another's process.
    if (auto core = window->core.lock()) start_deferred_load(core, *window, window->waits_for_process);
}

// After the frame that drew the page: the waiters' loads start once that frame is out.
gboolean release_paint_waiters(gpointer data) {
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

void release_process_waiters(const std::shared_ptr<AppCore>& core, std::vector<std::string> labels) {
    for (const std::string& label : labels)
        if (NativeWindow* waiter = find_native_window(*core, label)) start_deferred_load(core, *waiter);
}

gboolean on_reservation_bound_passed(gpointer data) {
    assert_main_thread();
    const auto* ref = static_cast<WindowRef*>(data);
    auto core = ref->core.lock();
    if (!core || !core->native) return G_SOURCE_REMOVE;
    for (ReservedWindow& reserved : core->native->reserved)
        if (reserved.config.label == ref->label) reserved.bound = 0;  // this source ends on return
    (void)make_reserved_window(core, ref->label);
    return G_SOURCE_REMOVE;
}

// Out of the owner's load signal: the waiters' views are made from the main loop.
gboolean on_process_settled(gpointer data) {
    assert_main_thread();
    const auto* ref = static_cast<WindowRef*>(data);
    auto core = ref->core.lock();
    if (!core) return G_SOURCE_REMOVE;
    if (NativeWindow* owner = find_native_window(*core, ref->label))
        release_process_waiters(core, std::exchange(owner->process_waiters, {}));
    return G_SOURCE_REMOVE;
}

}  // namespace

void load_page(const std::shared_ptr<AppCore>& core, NativeWindow& window, const std::string& url) {
    assert_main_thread();
    if (NativeWindow* owner = process_owner(*core, window.config)) start_deferred_load(core, *owner);
    if (window.deferred_url) {
        // Told to go elsewhere while waiting: it goes now (once the process it shares is settled), and there.
        window.deferred_url = url;
        start_deferred_load(core, window);
        return;
    }
    if (window.webview == nullptr) {
        if (NativeWindow* owner = unsettled_owner(*core, window.config)) {
            defer(core, window, url);
            wait_for_process(core, window, *owner);
            return;
        }
        make_web_view(core, window, true);
    }
    window.paint_due = true;
    window.paint_on_next_draw = false;
    window.process_settled = false;
    webkit_web_view_load_uri(window.webview, url.c_str());
}

bool view_waits(AppCore& core, const WindowConfig& config) {
    return process_owner(core, config) != nullptr &&
           (awaited_paint(core, config) != nullptr || unsettled_owner(core, config) != nullptr);
}

void load_first_page(const std::shared_ptr<AppCore>& core, NativeWindow& window, const std::string& url) {
    assert_main_thread();
    NativeWindow* awaited = awaited_paint(*core, window.config);
    if (awaited == nullptr) {
        load_page(core, window, url);
        return;
    }
    defer(core, window, url);
    awaited->paint_waiters.push_back(window.label);
}

bool reserves_window(AppCore& core, const WindowConfig& config) {
    if (!config.create_after_paint_of || config.visible) return false;
    NativeWindow* awaited = find_made_window(core, *config.create_after_paint_of);
    return awaited != nullptr && awaited->label != config.label && awaited->paint_due;
}

void reserve_window(const std::shared_ptr<AppCore>& core, WindowConfig config, PageLoadHandler on_page_load,
                    WindowMadeHandler on_made) {
    assert_main_thread();
    NativeWindow* awaited = find_made_window(*core, config.create_after_paint_of.value_or(""));
    if (awaited == nullptr) return;
    const std::string label = config.label;
    core->held_events.hold(label);
    awaited->paint_waiters.push_back(label);
    const guint bound =
        g_timeout_add_full(G_PRIORITY_DEFAULT, kDeferredLoadBoundMs, on_reservation_bound_passed,
                           new WindowRef{core, label}, free_window_ref);
    core->native->reserved.push_back(
        ReservedWindow{std::move(config), std::move(on_page_load), std::move(on_made), bound});
    std::lock_guard lock(core->labels_mutex);
    core->labels.push_back(label);
}

bool is_reserved(const AppCore& core, const std::string& label) {
    if (!core.native) return false;
    return std::any_of(core.native->reserved.begin(), core.native->reserved.end(),
                       [&](const ReservedWindow& reserved) { return reserved.config.label == label; });
}

NativeWindow* make_reserved_window(const std::shared_ptr<AppCore>& core, const std::string& label) {
    assert_main_thread();
    auto& reserved = core->native->reserved;
    auto it = std::find_if(reserved.begin(), reserved.end(),
                           [&](const ReservedWindow& r) { return r.config.label == label; });
    if (it == reserved.end()) return nullptr;
    ReservedWindow taken = std::move(*it);
    reserved.erase(it);
    if (taken.bound != 0) g_source_remove(taken.bound);
    taken.config.create_after_paint_of.reset();
    auto made = create_native_window(core, std::move(taken.config), std::move(taken.on_page_load),
                                     std::move(taken.on_made), true);
    NativeWindow* window = find_made_window(*core, label);
    if (!made || window == nullptr) {
        // As if it had never been asked for.
        core->held_events.drop(label);
        std::lock_guard lock(core->labels_mutex);
        std::erase(core->labels, label);
        return nullptr;
    }
    if (!window->deferred_url) {
        // Its page is loading already: what was held goes to its first document.
        window->held_from_reservation = false;
        window->commits_since_hold = 0;
        core->held_events.stop_holding(label);
    }
    return window;
}

void drop_reserved_windows(AppCore& core) {
    assert_main_thread();
    if (!core.native) return;
    for (ReservedWindow& reserved : std::exchange(core.native->reserved, {}))
        if (reserved.bound != 0) g_source_remove(reserved.bound);
}

void note_load_event(const std::shared_ptr<AppCore>& core, NativeWindow& window, WebKitLoadEvent event) {
    assert_main_thread();
    if (event == WEBKIT_LOAD_COMMITTED && window.commits_since_hold >= 0 && ++window.commits_since_hold > 1) {
        // A second document: the held events were the first one's.
        core->held_events.drop(window.label);
        window.commits_since_hold = -1;
    }
    // A page's own navigation may move it to another process too.
    if (event == WEBKIT_LOAD_STARTED) window.process_settled = false;
    // Finished comes after a failure too, which leaves the page where it is.
    if ((event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) && !window.process_settled) {
        window.process_settled = true;
        if (!window.process_waiters.empty()) post_idle(on_process_settled, core, window.label);
    }
    // Either way the next draw shows what the load left.
    if (event == WEBKIT_LOAD_FINISHED && window.paint_due) window.paint_on_next_draw = true;
}

void note_draw(const std::shared_ptr<AppCore>& core, NativeWindow& window) {
    if (!window.paint_on_next_draw) return;
    window.paint_on_next_draw = false;
    window.paint_due = false;
    if (!window.paint_waiters.empty()) post_idle(release_paint_waiters, core, window.label);
}

void forget_paint_waits(const std::shared_ptr<AppCore>& core, NativeWindow& window) {
    assert_main_thread();
    if (window.deferred_bound != 0) g_source_remove(std::exchange(window.deferred_bound, 0u));
    core->held_events.drop(window.label);
    // The window is out of the list already: its waiters make views of their own.
    release_process_waiters(core, std::exchange(window.process_waiters, {}));
}

}  // namespace quelt::detail
