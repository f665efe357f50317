#pragma once
// The one update check at start: the question with the release notes, then download with progress,
// verification, installation and restart, or the failure report. Runs on a worker of the async runtime
// and blocks it while dialogs wait for the user.
#include <filesystem>
#include <functional>
#include <string_view>

#include "quelt/app_handle.hpp"
#include "quelt/release_manifest.hpp"

namespace corvel {

// What the task takes from the main layer, which it may not include.
struct UpdateTaskServices {
    std::function<bool(const std::filesystem::path& data_dir)> prefers_spanish;
    // Appends the "quelt_updater_failed" record with the package version.
    std::function<void(const std::filesystem::path& dir, std::string_view version)> record_update_failure;
};

// The task body: ends silently when there is no updater; otherwise removes what an interrupted installation
// left beside the bundle, then ends silently when the check fails or finds nothing, or the user answers
// later. Never returns after a successful installation (the application restarts).
void run_startup_update(quelt::AppHandle app, std::filesystem::path data_dir, UpdateTaskServices services);

// The installation phase after the user chose to install.
void install_offered_update(const quelt::AppHandle& app, const std::filesystem::path& data_dir,
                            const quelt::updater::UpdateOffer& offer, bool spanish,
                            const UpdateTaskServices& services);

}  // namespace corvel
