// The event loop's life: start-up (declared windows, start-up hook, Ready), exit requests, the Exit
// event, clean-up, restart and the end of the process.
#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "gtk/native_app.hpp"
#include "quelt/child_search_path.hpp"

namespace quelt::detail {

namespace {

inline constexpr int kSetupFailedCode = 101;

void deliver_run_event(const std::shared_ptr<AppCore>& core, const RunEvent& event) {
    auto& handler = core->native->on_run_event;
    if (!handler) return;
    try {
        handler(AppHandle(core), event);
    } catch (...) {
        // The run-event handler reports nothing; a throw must not skip the exit sequence.
    }
}

std::vector<std::string> own_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::size_t start = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i] == '\0') {
            args.push_back(all.substr(start, i - start));
            start = i + 1;
        }
    }
    if (start < all.size()) args.push_back(all.substr(start));
    return args;
}

// State and components go (their clean-up, such as the single-instance socket, is what outlives the
// process); then the process ends or starts again.
[[noreturn]] void finish(const std::shared_ptr<AppCore>& core, int code) {
    assert_main_thread();
    auto* native = core->native.get();
    // The windows and web views are not torn down one by one: the process ends or is replaced right after,
    // which unmaps every window and closes every web process's connection at once, while a web view's
    // destruction alone waits on its web process for tens of milliseconds. No window event may reach a
    // handler from here on, so they only stop listening; the objects are left to the process's end.
    drop_reserved_windows(*core);
    for (auto& [label, window] : native->windows) {
        if (window->window) g_signal_handlers_disconnect_by_data(window->window, window.get());
        if (window->webview) g_signal_handlers_disconnect_by_data(window->webview, window.get());
        static_cast<void>(window.release());
    }
    native->windows.clear();
    // A login shell still answering must not outlive us, nor be inherited by a restarted program.
    if (auto path = AppHandle(core).try_state<ChildSearchPath>()) path->stop_producer();
    core->state.clear();
    core->components.clear();
    // Standard error is unbuffered: flushing it could only wait for another thread's write to a standard
    // error that nobody drains.
    std::fflush(stdout);
    if (core->restart_requested.load() && !native->executable.empty()) {
        auto args = own_arguments();
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(native->executable.c_str(), argv.data());
        std::fprintf(stderr, "restart failed: %s\n", g_strerror(errno));
        std::fflush(stderr);
    }
    // Worker threads may still run; static destructors must not pull their objects away.
    std::_Exit(code);
}

[[noreturn]] void fail_setup(const std::shared_ptr<AppCore>& core, const std::string& error) {
    std::fprintf(stderr, "Failed to setup app: %s\n", error.c_str());
    std::fflush(stderr);
    core->main.close();
    finish(core, kSetupFailedCode);
}

struct StartData {
    std::shared_ptr<AppCore> core;
};

// A step of the start-up (the hook, or what it left for later); a failure or a throw ends the program.
void run_start_up_step(const std::shared_ptr<AppCore>& core, const std::function<Result<void>()>& step) {
    Result<void> done;
    try {
        done = step();
    } catch (const std::exception& e) {
        done = fail(e.what());
    } catch (...) {
        done = fail("unknown error");
    }
    if (!done) fail_setup(core, done.error().message);
}

gboolean start_up(gpointer data) {
    auto core = static_cast<StartData*>(data)->core;
    core->native->loop_running = true;
    for (const auto& config : core->context.windows) {
        if (!config.create_at_start) continue;
        auto made = create_native_window(core, config, core->start_page_load);
        if (!made) fail_setup(core, made.error().message);
    }
    if (core->setup_hook) run_start_up_step(core, [&core] { return core->setup_hook(AppHandle(core)); });
    deliver_run_event(core, RunEvent(RunEvent::Kind::Ready, 0));
    return G_SOURCE_REMOVE;
}

gboolean on_signal(gpointer data) {
    AppHandle(static_cast<StartData*>(data)->core).exit(0);
    return G_SOURCE_CONTINUE;
}

}  // namespace

// Main thread: ExitRequested, then, unless prevented, the loop is asked to end with the code.
void request_exit(const std::shared_ptr<AppCore>& core, int code) {
    assert_main_thread();
    auto* native = core->native.get();
    if (native->exiting) return;
    bool prevented = false;
    deliver_run_event(core, RunEvent(RunEvent::Kind::ExitRequested, code, &prevented));
    if (prevented) {
        core->restart_requested.store(false);
        return;
    }
    native->exiting = true;
    native->exit_code = code;
    for (const auto& component : core->components) {
        if (component.on_exit) component.on_exit();
    }
    if (native->loop_running) gtk_main_quit();
}

[[noreturn]] void run_loop(const std::shared_ptr<AppCore>& core, RunEventHandler on_run_event) {
    assert_main_thread();
    auto* native = core->native.get();
    native->on_run_event = std::move(on_run_event);
    // Both live for the rest of the process.
    auto* start = new StartData{core};
    g_unix_signal_add(SIGINT, on_signal, start);
    g_unix_signal_add(SIGTERM, on_signal, start);
    // A closed terminal ends the application as a termination request does: through the exit sequence.
    g_unix_signal_add(SIGHUP, on_signal, start);
    g_idle_add_full(G_PRIORITY_HIGH, start_up, start, nullptr);
    if (!native->exiting) gtk_main();
    native->loop_running = false;
    core->main.close();
    deliver_run_event(core, RunEvent(RunEvent::Kind::Exit, native->exit_code));
    finish(core, native->exit_code);
}

}  // namespace quelt::detail

namespace quelt {

void AppHandle::exit(int code) const {
    auto core = core_;
    // Queued even on the main thread, so a handler that asks to exit finishes before ExitRequested runs.
    // When the loop is gone the exit sequence is already under way, so a refused post needs nothing more.
    core_->main.post([core, code] { detail::request_exit(core, code); });
}

void AppHandle::after_child_search_path(std::function<Result<void>()> step) const {
    assert(is_main_thread());
    auto core = core_;
    auto run = [core, step = std::move(step)] {
        if (core->native->exiting) return;  // nothing more starts once the app is on its way out
        detail::run_start_up_step(core, step);
    };
    auto path = try_state<ChildSearchPath>();
    if (!path || path->settled()) return run();
    // The wait is bounded by the path's producer; the loop, and with it the windows, runs meanwhile.
    spawn([core, path, run = std::move(run)] {
        (void)path->value();
        AppHandle(core).post(run);
    });
}

void AppHandle::restart() const {
    core_->restart_requested.store(true);
    exit(0);
}

}  // namespace quelt
