// The six components of the application. Only the single-instance guard does anything yet; the other
// five are registered under their names so their page commands are routed (and answered "not found").
#include "quelt/components.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "quelt/paths.hpp"
#include "quelt/single_instance.hpp"

namespace quelt {

namespace {

// This launch's argv, as the kernel keeps it.
std::vector<std::string> own_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::string current;
    for (char c : all) {
        if (c == '\0') {
            args.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) args.push_back(std::move(current));
    return args;
}

std::string own_cwd() {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    return ec ? std::string() : cwd.string();
}

Component placeholder(std::string name) {
    Component c;
    c.name = std::move(name);
    c.setup = [](AppHandle&) -> Result<void> { return {}; };
    return c;
}

// Kept in the state store so the lock and socket live exactly as long as the application.
struct InstanceGuardSlot {
    std::unique_ptr<SingleInstanceGuard> guard;
};

}  // namespace

Component single_instance_component(SecondInstanceHandler on_second) {
    Component c;
    c.name = "single-instance";
    c.setup = [on_second = std::move(on_second)](AppHandle& app) -> Result<void> {
        auto dir = runtime_dir(app.identifier());
        if (!dir) {
            std::fprintf(stderr, "single instance: %s\n", dir.error().message.c_str());
            std::fflush(stderr);
            std::_Exit(1);
        }
        LaunchRequest self{own_arguments(), own_cwd()};
        AppHandle handle = app;
        auto acquired =
            acquire_single_instance(*dir, app.identifier(), self, [handle, on_second](LaunchRequest request) {
                if (on_second) on_second(handle, std::move(request.args), std::move(request.cwd));
            });
        if (!acquired) {
            std::fprintf(stderr, "single instance: %s\n", acquired.error().message.c_str());
            std::fflush(stderr);
            std::_Exit(1);
        }
        if (std::holds_alternative<HandedOver>(*acquired)) {
            std::fflush(stdout);
            std::fflush(stderr);
            std::_Exit(0);
        }
        auto slot = std::make_shared<InstanceGuardSlot>();
        slot->guard = std::move(std::get<std::unique_ptr<SingleInstanceGuard>>(*acquired));
        app.manage(std::move(slot));
        return {};
    };
    return c;
}

Component shell_component() { return placeholder("shell"); }
Component dialog_component() { return placeholder("dialog"); }
Component updater_component() { return placeholder("updater"); }
Component global_shortcut_component() { return placeholder("global-shortcut"); }
Component notification_component() { return placeholder("notification"); }

}  // namespace quelt
