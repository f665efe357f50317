// The "updater" component: keeps the updater's settings, the one guard of downloads and installations and
// the pages' offer and download for the application's lifetime, and answers the pages' commands.
#include <cstdlib>

#include "quelt/components.hpp"
#include "quelt/paths.hpp"
#include "quelt/update_guard.hpp"
#include "quelt/updater.hpp"
#include "updater/updater_commands.hpp"

namespace quelt {

namespace {

struct UpdaterSlot {
    Result<updater::UpdaterSettings> settings;
};

#ifdef QUELT_UPDATER_TEST_OVERRIDES
// Test builds only: the end-to-end tests point the updater at their own server, key and trust store.
// A release build (CORVEL_TESTS=OFF) compiles none of this and reads nothing from the environment.
void apply_test_overrides(updater::UpdaterSettings& settings) {
    if (const char* v = std::getenv("QUELT_UPDATER_TEST_ENDPOINT")) settings.endpoint = v;
    if (const char* v = std::getenv("QUELT_UPDATER_TEST_PUBKEY")) settings.pubkey = v;
    if (const char* v = std::getenv("QUELT_UPDATER_TEST_CA_BUNDLE"))
        settings.ca_bundle = std::filesystem::path(v);
    if (const char* v = std::getenv("QUELT_UPDATER_TEST_STALL_SECONDS"))
        settings.stall_timeout = std::chrono::seconds(std::atoi(v));
    if (const char* v = std::getenv("QUELT_UPDATER_TEST_PAUSE_IN_UNPACK_SECONDS"))
        settings.test_pauses.in_unpack = std::chrono::seconds(std::atoi(v));
    if (const char* v = std::getenv("QUELT_UPDATER_TEST_PAUSE_AFTER_SWAP_SECONDS"))
        settings.test_pauses.after_swap = std::chrono::seconds(std::atoi(v));
}
#endif

}  // namespace

Component updater_component() {
    Component c;
    c.name = "updater";
    c.setup = [](AppHandle& app) -> Result<void> {
        auto slot = std::make_shared<UpdaterSlot>();
        const nlohmann::json* entry = app.plugin_settings("updater");
        slot->settings = entry ? updater::settings_from_json(*entry) : fail("the updater has no settings");
        if (slot->settings) {
            slot->settings->current_version = app.version();
            auto dir = executable_dir();
            if (dir) slot->settings->bundle_dir = *dir;
#ifdef QUELT_UPDATER_TEST_OVERRIDES
            apply_test_overrides(*slot->settings);
#endif
        }
        // Bad settings fail each update check, not the application.
        app.manage(std::move(slot));
        app.manage(std::make_shared<updater::UpdateGuard>());
        app.manage(std::make_shared<updater::PageUpdates>());
        return {};
    };
    c.commands = updater::answer_updater_command;
    // Every command reads its arguments on a worker, in its own task.
    c.reads_args_on_main = [](std::string_view) { return false; };
    return c;
}

namespace updater {

[[nodiscard]] Result<Updater> updater_from_app(const AppHandle& app) {
    auto slot = app.try_state<UpdaterSlot>();
    if (!slot) return fail("the updater component is not installed");
    if (!slot->settings) return std::unexpected(slot->settings.error());
    return Updater::create(*slot->settings);
}

}  // namespace updater

}  // namespace quelt
