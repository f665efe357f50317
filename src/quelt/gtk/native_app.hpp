#pragma once
// The toolkit side of the application: windows, web views, the web context, the loop. Main thread only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/page_menu.hpp"
#include "core/app_core.hpp"
#include "gtk/main_thread.hpp"

namespace quelt::detail {

// One page call on its way to the dispatch. Main thread.
struct PageCallStart {
    CallSite site;
    CommandArgs args;
    Responder responder;
    std::shared_ptr<const DocumentAccessCheck> check;
};

// A window's calls that wait for an earlier call's arguments to be read. Main thread; shared with the
// continuation that resumes it, which may outlive the window.
struct PageCallQueue {
    std::deque<PageCallStart> waiting;
    bool reading = false;
    std::weak_ptr<AppCore> core;  // whose runtime reads the arguments; set by the first call
};

// A file chooser a page opened (gtk/file_dialog.cpp).
struct FileDialogSession;

struct NativeWindow {
    std::weak_ptr<AppCore> core;
    std::string label;
    WindowConfig config;
    GtkWindow* window = nullptr;
    WebKitWebView* webview = nullptr;
    GtkBox* layout = nullptr;  // the window's one child: a menu bar (when a page set one) above the web view
    GtkWidget* menu_bar = nullptr;
    GtkAccelGroup* menu_accels = nullptr;     // the menu bar's accelerators; owned by the window
    std::shared_ptr<PageMenu> menu_bar_menu;  // what the bar shows
    std::string menu_bar_owner;               // the web view whose resource that menu is
    PageLoadHandler on_page_load;
    // The access check of each calling document, by its origin: the window's label is the same for all.
    std::map<std::string, std::shared_ptr<const DocumentAccessCheck>, std::less<>> document_checks;
    std::shared_ptr<PageCallQueue> calls = std::make_shared<PageCallQueue>();
    // Paint waits (gtk/paint_deferred_load.cpp): the address this page loads once the awaited window has
    // painted (or the window whose web process it shares has committed a page), while it waits; the source
    // that ends the wait; whether the wait is the one for the shared process; whether a first map ends it;
    // how many documents have committed since events were held for the page (they are its first document's).
    std::optional<std::string> deferred_url;
    guint deferred_bound = 0;
    bool waits_for_process = false;
    bool map_watched = false;
    int commits_since_hold = -1;
    // The windows whose pages wait for this one's paint, by label; a load is in flight whose paint they wait
    // for; that load has ended, so the next draw shows its page.
    std::vector<std::string> paint_waiters;
    bool paint_due = false;
    bool paint_on_next_draw = false;
    // The windows whose views wait to share this one's web process, by label; whether the web process of
    // this one's page is settled: its latest load has committed or ended, so no switch of process is pending.
    std::vector<std::string> process_waiters;
    bool process_settled = false;
    std::shared_ptr<FileDialogSession> file_dialog;  // the one a page of this window has open, if any
    // Made from a reservation: events sent to it have been held since then, for its first document.
    bool held_from_reservation = false;
};

// A hidden window whose making waits for another window's paint (`WindowConfig::create_after_paint_of`).
struct ReservedWindow {
    WindowConfig config;
    PageLoadHandler on_page_load;
    WindowMadeHandler on_made;
    guint bound = 0;  // the source that makes it once `kDeferredLoadBoundMs` has passed
};

struct NativeApp {
    std::weak_ptr<AppCore> core;
    WebKitWebContext* web_context = nullptr;
    std::map<std::string, std::unique_ptr<NativeWindow>> windows;
    std::vector<ReservedWindow> reserved;  // in the order they were asked for
    RunEventHandler on_run_event;
    std::filesystem::path executable;  // re-executed on restart
    int exit_code = 0;
    bool loop_running = false;
    bool exiting = false;
};

// Creates the web context with the app scheme and the web-process extension. Main thread, during build.
[[nodiscard]] Result<WebKitWebContext*> make_web_context(const std::shared_ptr<AppCore>& core);
// Answers one request for an app page through the asset resolver.
void serve_app_page(WebKitURISchemeRequest* request, AppCore& core);
// Connected to every web view: a page call from the web-process extension.
gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer native_window);

// Makes the window (then calls `on_made`), or only reserves it (see `WindowConfig::create_after_paint_of`).
// `reserved`: it is being made from its reservation.
[[nodiscard]] Result<Window> create_native_window(const std::shared_ptr<AppCore>& core, WindowConfig config,
                                                  PageLoadHandler on_page_load,
                                                  WindowMadeHandler on_made = {}, bool reserved = false);
// Asks the window to close: CloseRequested first; not prevented, the window is destroyed.
void request_close(const std::shared_ptr<AppCore>& core, NativeWindow& window);

// The window with this label; one that is only reserved is made now, since whatever asks for a window by
// label is about to use it. Null when there is none.
NativeWindow* find_native_window(AppCore& core, const std::string& label);
// The window with this label if it has been made: a reserved one stays reserved (events for it are held).
NativeWindow* find_made_window(AppCore& core, const std::string& label);

// Whether a window made with `config` is only reserved for now: hidden, and the window whose paint it
// waits for is loading a page.
bool reserves_window(AppCore& core, const WindowConfig& config);
// Reserves the window: its label is listed, events to it are held, and it is made once the awaited window
// has painted, when something asks for it by label, or after the bound.
void reserve_window(const std::shared_ptr<AppCore>& core, WindowConfig config, PageLoadHandler on_page_load,
                    WindowMadeHandler on_made);
// Whether a window with this label is reserved and not yet made.
bool is_reserved(const AppCore& core, const std::string& label);
// Makes the reserved window with this label now. Null when none is reserved, or making it failed.
NativeWindow* make_reserved_window(const std::shared_ptr<AppCore>& core, const std::string& label);
// The app is ending: the reserved windows are never made.
void drop_reserved_windows(AppCore& core);

// Loads the address in the window's web view, noting that its paint is due for the windows that wait for
// it (a window waiting for another's paint loads at once instead).
void load_page(const std::shared_ptr<AppCore>& core, NativeWindow& window, const std::string& url);
// Loads `url` now, or (for a config with load_after_paint_of naming a window whose load is in flight) once
// that window has painted, is shown, or the bound has passed. Called once, when the window is made.
void load_first_page(const std::shared_ptr<AppCore>& core, NativeWindow& window, const std::string& url);
// Whether a window made with `config` makes its view later: one that shares another window's web process
// is made only once that process is settled, and not before the paint it waits for.
bool view_waits(AppCore& core, const WindowConfig& config);
// Makes the window's web view (with its settings, page script and signals) in its layout, in the web process
// of the window its config names when `share_process` and that window has a view. Once per window.
void make_web_view(const std::shared_ptr<AppCore>& core, NativeWindow& window, bool share_process);
// Load events and draws of a window, for the paint waits.
void note_load_event(const std::shared_ptr<AppCore>& core, NativeWindow& window, WebKitLoadEvent event);
void note_draw(const std::shared_ptr<AppCore>& core, NativeWindow& window);
// The window is gone: it no longer waits, nor holds events, and nothing waits for it.
void forget_paint_waits(const std::shared_ptr<AppCore>& core, NativeWindow& window);

// true: clicks and hovering pass through the window to what lies below; false: it takes them again.
void apply_ignore_cursor_events(NativeWindow& window, bool ignore);

// Logical (application pixels) to physical and back, by a scale factor.
PhysicalPosition to_physical(int x, int y, int scale);
PhysicalSize to_physical_size(int w, int h, int scale);
Monitor describe_monitor(GdkMonitor* monitor);

}  // namespace quelt::detail
