// Builder and App: assembling the application and handing the main thread to the event loop.
#include <glib-unix.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "components/builtin_components.hpp"
#include "gtk/native_app.hpp"
#include "ipc/call_key.hpp"
#include "quelt/app.hpp"
#include "quelt/child_search_path.hpp"
#include "quelt/paths.hpp"

namespace quelt {

namespace detail {
// Defined in app_run.cpp.
[[noreturn]] void run_loop(const std::shared_ptr<AppCore>& core, RunEventHandler on_run_event);
}  // namespace detail

struct Builder::Parts {
    std::vector<Component> components;
    CommandHandler command_handler;
    std::function<bool(std::string_view)> app_reads_args_on_main;
    WindowEventHandler window_event_handler;
    PageLoadHandler start_page_load;
    SetupHook setup_hook;
    AccessCheck access_check;
    std::shared_ptr<ChildSearchPath> child_search_path;
};

Builder::Builder() : parts_(std::make_unique<Parts>()) {}
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;
Builder::~Builder() = default;

Builder& Builder::component(Component component) {
    parts_->components.push_back(std::move(component));
    return *this;
}
Builder& Builder::command_handler(CommandHandler handler,
                                  std::function<bool(std::string_view command)> reads_args_on_main) {
    parts_->command_handler = std::move(handler);
    parts_->app_reads_args_on_main = std::move(reads_args_on_main);
    return *this;
}
Builder& Builder::on_window_event(WindowEventHandler handler) {
    parts_->window_event_handler = std::move(handler);
    return *this;
}
Builder& Builder::on_start_page_load(PageLoadHandler handler) {
    parts_->start_page_load = std::move(handler);
    return *this;
}
Builder& Builder::setup(SetupHook hook) {
    parts_->setup_hook = std::move(hook);
    return *this;
}
Builder& Builder::access_check(AccessCheck check) {
    parts_->access_check = std::move(check);
    return *this;
}
Builder& Builder::child_search_path(std::shared_ptr<ChildSearchPath> path) {
    parts_->child_search_path = std::move(path);
    return *this;
}

namespace {

gboolean run_posted(gpointer data) {
    auto* task = static_cast<std::function<void()>*>(data);
    try {
        (*task)();
    } catch (...) {
        // A posted task has nobody to report to; it must not take the loop down.
    }
    return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// Names the variables that pick the display, so that a launch from a bare terminal or a service says
// what is missing.
std::string display_failure_message() {
    auto value = [](const char* name) -> std::string {
        const char* v = std::getenv(name);
        return v != nullptr && *v != '\0' ? std::string(name) + "=" + v : std::string(name) + " is not set";
    };
    return "cannot open the display (" + value("DISPLAY") + ", " + value("WAYLAND_DISPLAY") +
           "): run it in a graphical session, or set DISPLAY to an X server or WAYLAND_DISPLAY to a Wayland "
           "one";
}

}  // namespace

Result<App> Builder::build(Context context) {
    // A write to a child or peer that has gone must fail, not end the shell.
    signal(SIGPIPE, SIG_IGN);
    // The thread that builds is the one that runs the loop (App::run); GTK is initialised on it below.
    detail::mark_main_thread();

    auto core = std::make_shared<detail::AppCore>();
    core->context = std::move(context);
    core->command_handler = std::move(parts_->command_handler);
    core->app_reads_args_on_main = std::move(parts_->app_reads_args_on_main);
    core->window_event_handler = std::move(parts_->window_event_handler);
    core->start_page_load = std::move(parts_->start_page_load);
    core->setup_hook = std::move(parts_->setup_hook);
    core->access_check = std::move(parts_->access_check);
    core->main.attach(
        [](std::function<void()> task) {
            g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(task)),
                            delete_posted);
        },
        std::this_thread::get_id());

    auto key = detail::make_call_key();
    if (!key) return std::unexpected(key.error());
    core->call_key = std::move(*key);

    auto native = std::make_shared<detail::NativeApp>();
    core->native = native;
    native->core = core;
    std::weak_ptr<detail::AppCore> weak = core;
    core->eval_script = [weak](const std::string& label, const std::string& script) {
        auto app = weak.lock();
        if (!app) return;
        detail::assert_main_thread();
        // A window without its view yet (or only reserved) has no page to run anything in.
        if (auto* window = detail::find_made_window(*app, label); window && window->webview)
            webkit_web_view_evaluate_javascript(window->webview, script.c_str(), -1, nullptr, nullptr,
                                                nullptr, nullptr, nullptr);
    };
    if (auto exe = executable_path()) native->executable = *exe;

    // Components first: a second launch hands over and ends inside the single-instance guard's set-up,
    // before it needs a display of its own (a launch from a terminal without one still reaches the first).
    core->components.push_back(detail::event_component());
    for (auto& component : detail::core_components()) core->components.push_back(std::move(component));
    for (auto& component : parts_->components) core->components.push_back(std::move(component));
    AppHandle handle(core);
    if (parts_->child_search_path) handle.manage(std::move(parts_->child_search_path));
    for (auto& component : core->components) {
        if (!component.setup) continue;
        if (auto done = component.setup(handle); !done) return std::unexpected(done.error());
    }

    if (!gtk_init_check(nullptr, nullptr)) return fail(display_failure_message());
    if (!core->context.product_name.empty()) g_set_application_name(core->context.product_name.c_str());
#ifdef GDK_WINDOWING_WAYLAND
    core->wayland = GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default());
#endif
    auto web_context = detail::make_web_context(core);
    if (!web_context) return std::unexpected(web_context.error());
    native->web_context = *web_context;
    return App(core);
}

App::App(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}
App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;
App::~App() = default;

AppHandle App::handle() const { return AppHandle(core_); }

void App::run(RunEventHandler on_run_event) { detail::run_loop(core_, std::move(on_run_event)); }

}  // namespace quelt
