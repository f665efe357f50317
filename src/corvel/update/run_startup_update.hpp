#pragma once
// The one update check at start: the question with the release notes, then download with progress,
// verification, installation and restart, or the failure report. Runs on a worker of the async runtime
// and blocks it while dialogs wait for the user.
#include <filesystem>

#include "quelt/app_handle.hpp"
#include "quelt/release_manifest.hpp"

namespace corvel {

// The task body: ends silently when there is no updater; otherwise removes what an interrupted installation
// left beside the bundle, then ends silently when the check fails or finds nothing, or the user answers
// later. Never returns after a successful installation (the application restarts). The dialogs' language is
// the interface language read from `data_dir`, where a failed installation is also logged.
void run_startup_update(quelt::AppHandle app, std::filesystem::path data_dir);

// The installation phase after the user chose to install; a failure appends the "quelt_updater_failed"
// record with the package version to the start-up failure log in `data_dir`. A download or installation
// a page started first is such a failure ("an update is already being downloaded or installed").
void install_offered_update(const quelt::AppHandle& app, const std::filesystem::path& data_dir,
                            const quelt::updater::UpdateOffer& offer, bool spanish);

}  // namespace corvel
