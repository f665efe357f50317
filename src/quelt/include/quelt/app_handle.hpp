#pragma once
// AppHandle: the running application as every part of the program reaches it. Cheap to copy (one shared
// pointer); every member may be called from any thread unless its comment says otherwise.
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "quelt/error.hpp"
#include "quelt/events.hpp"
#include "quelt/geometry.hpp"
#include "quelt/rgba_image.hpp"
#include "quelt/state_store.hpp"
#include "quelt/window.hpp"
#include "quelt/window_config.hpp"

namespace quelt {

// Runs on the main thread for each page load of one window.
using PageLoadHandler = std::function<void(const Window&, const PageLoadEvent&)>;
// Runs on the main thread once, right after a window has been made (for a reserved one: when it is made).
using WindowMadeHandler = std::function<void(const Window&)>;
// An event payload. Its keys keep the order they were written in, all the way to the pages.
using EventPayload = nlohmann::ordered_json;
// A native event listener; runs on the main thread.
using EventListener = std::function<void(const EventPayload& payload)>;
using ListenerId = std::uint64_t;

class AppHandle {
public:
    explicit AppHandle(std::shared_ptr<detail::AppCore> core);

    // --- identity (from the Context given to Builder::build)
    const std::string& identifier() const;
    const std::string& product_name() const;
    const std::string& version() const;
    // The component's entry of the plugin settings, or null.
    const nlohmann::json* plugin_settings(std::string_view component) const;
    std::optional<RgbaImage> default_window_icon() const;

    // --- typed state store
    template <class T>
    bool manage(std::shared_ptr<T> value) const {
        return state().manage<T>(std::move(value));
    }
    template <class T>
    std::shared_ptr<T> try_state() const {
        return state().try_state<T>();
    }

    // --- main thread
    bool is_main_thread() const;
    // Queues fn for the main thread and returns at once. False when the event loop is gone (fn dropped).
    bool post(std::function<void()> fn) const;
    // Runs fn on the main thread and returns its result: at once when called there, otherwise it posts
    // and waits. Fails with "the event loop is gone" when the loop has ended or ends before fn ran.
    // Never call it while holding a lock that code on the main thread may take.
    template <class F>
    [[nodiscard]] auto invoke(F&& fn) const -> Result<std::invoke_result_t<F&>> {
        using R = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<R>) {
            return invoke_erased(std::function<void()>(std::forward<F>(fn)));
        } else {
            std::optional<R> out;
            auto ran = invoke_erased([&] { out.emplace(fn()); });
            if (!ran) return std::unexpected(ran.error());
            return std::move(*out);
        }
    }

    // --- windows
    // Creates a window with its web view (on the main thread), or reserves it (see
    // `WindowConfig::create_after_paint_of`). Fails when the label is taken.
    [[nodiscard]] Result<Window> create_window(WindowConfig config, PageLoadHandler on_page_load = {},
                                               WindowMadeHandler on_made = {}) const;
    std::optional<Window> window(std::string_view label) const;
    std::vector<Window> windows() const;
    [[nodiscard]] Result<PhysicalPosition> cursor_position() const;
    [[nodiscard]] Result<std::optional<Monitor>> primary_monitor() const;
    [[nodiscard]] Result<std::vector<Monitor>> available_monitors() const;

    // --- events
    // To every page that listens and every native listener. Event names: letters, digits, '-', '/',
    // ':' and '_'. Delivered on the main thread (queued when called elsewhere); pages get it without
    // waiting for them.
    [[nodiscard]] Result<void> emit(std::string_view event, const EventPayload& payload) const;
    // To the pages of the window with that label (and native listeners).
    [[nodiscard]] Result<void> emit_to(std::string_view label, std::string_view event,
                                       const EventPayload& payload) const;
    ListenerId listen(std::string event, EventListener listener) const;
    void unlisten(ListenerId id) const;

    // --- async runtime
    // Runs `task` on a worker of the application's runtime; tasks may block. Any thread.
    void spawn(std::function<void()> task) const;

    // --- platform
    // True when the toolkit draws on a Wayland display (overlay features are then skipped). Any thread.
    bool is_wayland() const;

    // --- start-up
    // Main thread, from the start-up hook: runs `step` on the main thread once the child search path is
    // settled, at once when it is (or when there is none), otherwise later while the loop already runs, so
    // the windows paint meanwhile. Once an exit has been decided the step no longer runs. A failed step
    // ends the program as a failed start-up hook does.
    void after_child_search_path(std::function<Result<void>()> step) const;

    // --- life
    // Asks the loop to exit with `code`: ExitRequested, then (not prevented) Exit, clean-up, process end.
    void exit(int code) const;
    // As exit(0), and after the clean-up the program is started again with the same arguments.
    void restart() const;
    // Unmaps every top-level window of the program (the app's windows and any dialog) and sends the
    // requests to the display server at once, so they leave the screen without waiting for the loop.
    // Main thread.
    void hide_every_window() const;

private:
    // The framework's own files reach the shared insides through detail::core_of (core/app_core.hpp).
    friend struct detail::CoreAccess;

    StateStore& state() const;
    [[nodiscard]] Result<void> invoke_erased(std::function<void()> fn) const;

    std::shared_ptr<detail::AppCore> core_;
};

}  // namespace quelt
