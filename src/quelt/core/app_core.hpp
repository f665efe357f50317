#pragma once
// The application's shared insides, behind every AppHandle and Window. Not a public header: only the
// framework's own files include it.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "components/resource_table.hpp"
#include "core/event_hub.hpp"
#include "core/main_dispatcher.hpp"
#include "core/runtime.hpp"
#include "quelt/app.hpp"
#include "quelt/state_store.hpp"

namespace quelt::detail {

// The toolkit side of the application (windows, web context, loop); main thread only.
struct NativeApp;

struct AppCore {
    Context context;
    StateStore state;
    MainDispatcher main;
    EventHub events;
    ResourceTable resources;  // the objects pages made, by the web view that made them
    std::vector<Component> components;
    CommandHandler command_handler;
    std::function<bool(std::string_view)> app_reads_args_on_main;  // unset: every command does
    WindowEventHandler window_event_handler;
    PageLoadHandler start_page_load;  // of the windows made at start
    SetupHook setup_hook;
    AccessCheck access_check;
    std::string call_key;  // the per-run key only the web-process extension knows
    std::atomic<bool> restart_requested{false};
    Runtime runtime;       // the async runtime behind AppHandle::spawn
    bool wayland = false;  // set once by the toolkit side when it opens the display

    // Labels of the windows that exist, readable from any thread (the windows themselves live in
    // `native`, on the main thread).
    mutable std::mutex labels_mutex;
    std::vector<std::string> labels;  // in creation order

    // Made where NativeApp is complete, so its deleter is too.
    std::shared_ptr<NativeApp> native;
    // Main thread: what components keep for a page besides its resources, let go when the page's document
    // leaves (a new one commits) or its web view is gone; each is called with the web view's label. Added
    // by the components' setup.
    std::vector<std::function<void(const std::string& webview)>> page_released;
    // Runs a script in one web view's main frame without waiting (main thread). Set by the toolkit side.
    std::function<void(const std::string& label, const std::string& script)> eval_script;
};

struct CoreAccess {
    static const std::shared_ptr<AppCore>& of(const AppHandle& app) { return app.core_; }
};

// The shared insides behind a handle. Any thread.
inline const std::shared_ptr<AppCore>& core_of(const AppHandle& app) { return CoreAccess::of(app); }

// Main thread. Carries one page call through the access check to its handler; never throws.
// `document_check` is the calling document's check when the caller kept one; without it the check is made
// for this call alone. A handler that reads its arguments on the main thread gets them read first, here.
void dispatch_page_call(const std::shared_ptr<AppCore>& core, CallSite site, CommandArgs args,
                        Responder responder,
                        std::shared_ptr<const DocumentAccessCheck> document_check = nullptr) noexcept;

// Main thread. As dispatch_page_call, but arguments that a main-thread handler needs are read on a worker
// of the runtime first, so no page's arguments ever hold the main thread up. Answers whether the call went
// to a worker; `handed` then runs on the main thread once the handler has had the call (or the reading
// failed and the page has its answer). A call refused or handled at once never calls `handed`.
bool start_page_call(const std::shared_ptr<AppCore>& core, CallSite site, CommandArgs args,
                     Responder responder, std::shared_ptr<const DocumentAccessCheck> document_check,
                     std::function<void()> handed) noexcept;

// The built-in "event" component (listen, unlisten, emit, emit_to).
Component event_component();

// Main thread. Hands an event to the pages (all, or the one web view), then to native listeners.
[[nodiscard]] Result<void> deliver_event(const std::shared_ptr<AppCore>& core, std::string_view event,
                                         const EventPayload& payload,
                                         std::optional<std::string_view> webview);

}  // namespace quelt::detail
