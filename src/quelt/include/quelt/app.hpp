#pragma once
// Assembling and running the application. Builder and App are used on the main thread only (the thread
// that calls App::run); everything later goes through AppHandle.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quelt/app_handle.hpp"
#include "quelt/command.hpp"
#include "quelt/error.hpp"
#include "quelt/events.hpp"
#include "quelt/window_config.hpp"

namespace quelt {

// One served app page.
struct Asset {
    std::string bytes;
    std::string mime_type;  // "text/html", ...
};

// Serves app pages: called with the request path ("/index.html", "/" ...), on the main thread.
using AssetResolver = std::function<Result<Asset>(std::string_view request_path)>;

// What the application is, handed over once to Builder::build.
struct Context {
    std::string identifier;             // "com.corvel": data directory, single-instance socket
    std::string product_name;           // "Corvel"
    std::string version;                // "0.1.23"
    std::vector<WindowConfig> windows;  // declared windows; those with create_at_start are made at start
    AssetResolver assets;
    std::optional<RgbaImage> default_window_icon;  // set on every window; pixels referenced, not copied
    std::map<std::string, nlohmann::json> plugin_settings;  // component name -> its settings
    // Where the web-process extension lives; unset: "webext" beside the executable.
    std::optional<std::filesystem::path> web_extension_dir;
};

// A framework component: set up in order during build; may answer "plugin:<name>|<command>" calls.
struct Component {
    std::string name;
    // Each optional. setup: main thread, during build; a failure ends the build. commands: main thread.
    std::function<Result<void>(AppHandle&)> setup = nullptr;
    ComponentCommandHandler commands = nullptr;
    // Optional; any thread. Whether the handler of `command` (the bare name) reads its arguments on the main
    // thread; those calls have their arguments read before the handler runs, on a worker unless they are
    // short (a few KiB, read on the main thread at once). Unset: every
    // command does. A command that reads none, or reads them in a task of its own, answers false.
    std::function<bool(std::string_view command)> reads_args_on_main = nullptr;
    // Optional; main thread, once, as soon as an exit has been decided, before the Exit event.
    std::function<void()> on_exit = nullptr;
};

// Runs on the main thread once the declared windows exist, before the Ready event.
using SetupHook = std::function<Result<void>(AppHandle)>;
using WindowEventHandler = std::function<void(const Window&, const WindowEvent&)>;
using RunEventHandler = std::function<void(const AppHandle&, const RunEvent&)>;

class App;
class ChildSearchPath;

class Builder {
public:
    Builder();
    Builder(Builder&&) noexcept;
    Builder& operator=(Builder&&) noexcept;
    ~Builder();

    // Components are set up in the order they are added.
    Builder& component(Component component);
    // `reads_args_on_main` as Component::reads_args_on_main, for the application's commands (full names).
    Builder& command_handler(CommandHandler handler,
                             std::function<bool(std::string_view command)> reads_args_on_main = nullptr);
    Builder& on_window_event(WindowEventHandler handler);
    // Page loads of the windows the context creates at start, as WindowBuilder::on_page_load gives a window
    // made later. Called on the main thread.
    Builder& on_start_page_load(PageLoadHandler handler);
    Builder& setup(SetupHook hook);
    // Until one is set every call passes.
    Builder& access_check(AccessCheck check);
    // The PATH the framework's children (the URL opener's handler) get; kept in the state store, where
    // the application's own spawns find it too. Unset: children inherit this process's PATH.
    Builder& child_search_path(std::shared_ptr<ChildSearchPath> path);

    // Initialises the toolkit, makes the per-run call key, sets the components up in order (the
    // single-instance guard may end the process here with code 0). Main thread.
    [[nodiscard]] Result<App> build(Context context);

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

class App {
public:
    App(App&&) noexcept;
    App& operator=(App&&) noexcept;
    ~App();

    AppHandle handle() const;

    // Runs the event loop on this (the main) thread: creates the declared windows, runs the start-up hook,
    // delivers Ready, ... and ends the process with the exit code asked for. A failed window or hook
    // writes "Failed to setup app: <error>" and ends the process with 101. SIGINT and SIGTERM ask for
    // exit with code 0.
    [[noreturn]] void run(RunEventHandler on_run_event);

private:
    friend class Builder;
    explicit App(std::shared_ptr<detail::AppCore> core);
    std::shared_ptr<detail::AppCore> core_;
};

}  // namespace quelt
