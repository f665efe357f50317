/*
 * Runs the one update check at start-up and, when there is an offer, asks the user and installs
 * it. run_startup_update removes leftovers of an interrupted installation, checks for an offer and
 * builds the question with the release notes in the user's language. It then loops on the dialog:
 * "what's new" opens the changelog and asks again, "install" hands over to install_offered_update,
 * and "later" or a dialog failure ends it. install_offered_update reports the phases downloading,
 * installing and failed, claims the updater lease before installing, and restarts the app on
 * success.
 */
#include "update/run_startup_update.hpp"

#include <cstdio>

#include "app_data/interface_language.hpp"
#include "app_data/startup_failure_log.hpp"
#include "config/packager_settings.hpp"
#include "quelt/download_progress_throttle.hpp"
#include "quelt/message_dialog.hpp"
#include "quelt/update_guard.hpp"
#include "quelt/updater.hpp"
#include "quelt/url_opener.hpp"
#include "update/release_notes_section.hpp"
#include "update/update_progress.hpp"
#include "update/update_prompt.hpp"

namespace corvel {

namespace {

constexpr std::string_view kNoticeTitle = "Corvel";

void show_notice(const quelt::AppHandle& app, std::string message) {
    quelt::MessageDialogOptions options;
    options.title = std::string(kNoticeTitle);
    options.message = std::move(message);
    options.kind = quelt::MessageKind::info;
    options.buttons = quelt::DialogButtons::ok;
    (void)quelt::show_message_dialog(app, std::move(options));
}

void open_changelog(const quelt::AppHandle& app, bool spanish) {
    const std::string url =
        "https://" + std::string(product_web_domain()) + std::string(changelog_path(spanish));
    if (auto opened = quelt::open_url(app, url); !opened)
        std::fprintf(stderr, "[updater] failed to open the changelog page: %s\n",
                     opened.error().message.c_str());
}

// A progress event with only a phase: no bytes and no total.
UpdateProgress phase_only(std::string phase, const std::string& version) {
    return UpdateProgress{std::move(phase), version, 0, std::nullopt};
}

}  // namespace

void install_offered_update(const quelt::AppHandle& app, const std::filesystem::path& data_dir,
                            const quelt::updater::UpdateOffer& offer, bool spanish) {
    const std::string& version = offer.version;
    (void)emit_update_progress(app, phase_only("downloading", version));
    quelt::updater::DownloadProgressThrottle throttle;
    // The throttle decides which pieces are worth an event; throttle.downloaded is the running
    // byte count sent with it.
    auto on_piece = [&](std::uint64_t length, std::optional<std::uint64_t> total) {
        if (throttle.on_piece(length, total, quelt::updater::DownloadProgressThrottle::Clock::now()))
            (void)emit_update_progress(app,
                                       UpdateProgress{"downloading", version, throttle.downloaded, total});
    };
    // Handed to download_and_install as its finishing callback, so the "installing" phase follows
    // the last "downloading".
    auto on_finished = [&] { (void)emit_update_progress(app, phase_only("installing", version)); };

    // A page's download or installation may hold the updater; this one then fails with that reason. The
    // lease stays held through the restart, so nothing installs after this.
    auto lease = quelt::updater::claim_update(app);
    auto updater = quelt::updater::updater_from_app(app);
    // A refused lease comes first, then a missing updater, else the installation's own result;
    // each failure carries an error message for the notice below.
    auto installed = !lease    ? quelt::Result<void>(std::unexpected(lease.error()))
                     : updater ? updater->download_and_install(offer, on_piece, on_finished)
                               : quelt::Result<void>(std::unexpected(updater.error()));
    if (installed) {
        emit_update_restarting(version, app);
        show_notice(app, spanish ? "Actualizacion instalada. La app se reiniciara ahora."
                                 : "Update installed. The app will restart now.");
        quelt::updater::restart_app(app);
    }
    (void)emit_update_progress(app, phase_only("failed", version));
    // The failure is recorded under the updater reason with the running version before the user
    // sees it.
    record_startup_failure(data_dir, kReasonUpdaterFailed, app.version());
    show_notice(app, std::string(spanish ? "No se pudo instalar la actualizacion: "
                                         : "Could not install the update: ") +
                         installed.error().message);
}

void run_startup_update(quelt::AppHandle app, std::filesystem::path data_dir) {
    auto updater = quelt::updater::updater_from_app(app);
    // Without an updater there is nothing to check, and nothing is shown.
    if (!updater) return;
    // An installation killed halfway left its directory beside the bundle; this task is off the start-up's
    // way, and the check below does not depend on it.
    if (auto swept = updater->remove_install_leftovers(); !swept)
        std::fprintf(stderr, "[updater] %s\n", swept.error().message.c_str());
    auto checked = updater->check();
    // A failed check and "no update" both end quietly, with no dialog.
    if (!checked || !*checked) return;
    const auto& offer = **checked;

    const bool spanish = prefers_spanish(data_dir);
    const std::string message = update_prompt_message(offer.version, offer.current_version,
                                                      release_notes_section(offer.notes, spanish), spanish);
    const auto labels = update_prompt_labels(spanish);
    // Counts the changelog openings; each new dialog is built with the current count.
    unsigned whats_new_count = 0;
    for (;;) {
        auto answer =
            quelt::show_message_dialog(app, update_prompt_dialog(message, spanish, whats_new_count));
        // A dialog that could not be shown or went away unanswered counts as "later".
        if (!answer) return;
        // "What's new" leaves the loop running, so the same question comes back after the
        // changelog opens.
        switch (map_update_answer(*answer, labels)) {
            case UpdatePromptChoice::install:
                install_offered_update(app, data_dir, offer, spanish);
                return;
            case UpdatePromptChoice::whats_new:
                open_changelog(app, spanish);
                ++whats_new_count;
                break;
            case UpdatePromptChoice::later:
                return;
        }
    }
}

}  // namespace corvel
