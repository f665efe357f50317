// The single-instance guard: the first launch holds the lock and listens; a later one hands its arguments
// over and exits.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "quelt/components.hpp"
#include "quelt/paths.hpp"
#include "single_instance/single_instance.hpp"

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

// Kept in the state store so the lock and socket live exactly as long as the application.
struct InstanceGuardSlot {
    std::unique_ptr<SingleInstanceGuard> guard;
};

}  // namespace

Component single_instance_component(SecondInstanceHandler on_second) {
    Component c;
    c.name = "single-instance";
    auto slot = std::make_shared<InstanceGuardSlot>();
    c.setup = [slot, on_second = std::move(on_second)](AppHandle& app) -> Result<void> {
        auto dir = runtime_dir(app.identifier());
        // A failure here fails the build, which stops the program with its message (never silently).
        if (!dir) return fail("single instance: " + dir.error().message);
        LaunchRequest self{own_arguments(), own_cwd()};
        AppHandle handle = app;
        auto acquired =
            acquire_single_instance(*dir, app.identifier(), self, [handle, on_second](LaunchRequest request) {
                if (on_second) on_second(handle, std::move(request.args), std::move(request.cwd));
            });
        if (!acquired) return fail("single instance: " + acquired.error().message);
        if (std::holds_alternative<HandedOver>(*acquired)) {
            std::fflush(stdout);
            std::fflush(stderr);
            std::_Exit(0);
        }
        slot->guard = std::move(std::get<std::unique_ptr<SingleInstanceGuard>>(*acquired));
        app.manage(slot);
        return {};
    };
    // A launch handed over now would be lost with this instance; refused, it starts the next one.
    c.on_exit = [slot] {
        if (slot->guard) slot->guard->refuse_launches();
    };
    return c;
}

}  // namespace quelt
