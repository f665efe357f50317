#include "updater/updater_commands.hpp"

#include <string>
#include <type_traits>

#include "quelt/download_progress_throttle.hpp"
#include "quelt/update_guard.hpp"
#include "quelt/updater.hpp"
#include "updater/request_options.hpp"
#include "updater/updater_page_events.hpp"

namespace quelt::updater {

namespace {

// The events of one page's download, to the window that asked; a window gone meanwhile simply hears
// nothing (the download goes on).
struct PageProgress {
    AppHandle app;
    std::string window_label;
    DownloadProgressThrottle throttle;

    PieceCallback on_piece() {
        return [this](std::uint64_t length, std::optional<std::uint64_t> total) {
            if (throttle.on_piece(length, total, DownloadProgressThrottle::Clock::now()))
                (void)app.emit_to(window_label, kUpdaterProgressEvent,
                                  progress_payload(throttle.downloaded, total));
        };
    }
    std::function<void()> on_finished() {
        return [this] {
            (void)app.emit_to(window_label, kUpdaterDownloadFinishedEvent,
                              download_finished_payload(throttle.downloaded));
        };
    }
};

[[nodiscard]] Result<std::shared_ptr<PageUpdates>> page_updates(const AppHandle& app) {
    auto updates = app.try_state<PageUpdates>();
    if (!updates) return fail("the updater component is not installed");
    return updates;
}

// A holder that threw left the slots half-changed; nothing is read from them after that.
[[nodiscard]] Result<void> usable(const MarkedMutex<PageUpdates::Slots>::Guard& slots) {
    if (slots.failed()) return fail("the updater's page state failed earlier");
    return {};
}

[[nodiscard]] Result<UpdateOffer> offered(PageUpdates& updates) {
    auto slots = updates.slots.lock();
    if (auto ok = usable(slots); !ok) return std::unexpected(ok.error());
    if (!slots->offer) return fail(std::string(kNoOfferText));
    return *slots->offer;
}

// What every command needs first: its request options ("install" takes none), the pages' slots and the
// updater.
struct Prepared {
    RequestOptions options;
    std::shared_ptr<PageUpdates> updates;
    Updater updater;
};

[[nodiscard]] Result<Prepared> prepare(const CommandCall& call, bool takes_options) {
    RequestOptions options;
    if (takes_options) {
        auto read = read_request_options(call.args, call.name);
        if (!read) return std::unexpected(read.error());
        options = std::move(*read);
    }
    auto updates = page_updates(call.app);
    if (!updates) return std::unexpected(updates.error());
    auto updater = updater_from_app(call.app);
    if (!updater) return std::unexpected(updater.error());
    return Prepared{std::move(options), std::move(*updates), std::move(*updater)};
}

// A download of the last check's offer may begin: there is one, and the lease is this call's.
struct Begun {
    UpdateOffer offer;
    UpdateGuard::Lease lease;
};

[[nodiscard]] Result<Begun> begin_download(const CommandCall& call, PageUpdates& updates) {
    auto offer = offered(updates);
    if (!offer) return std::unexpected(offer.error());
    auto lease = claim_update(call.app);
    if (!lease) return std::unexpected(lease.error());
    return Begun{std::move(*offer), std::move(*lease)};
}

[[nodiscard]] Result<nlohmann::ordered_json> check(const CommandCall& call) {
    auto prepared = prepare(call, true);
    if (!prepared) return std::unexpected(prepared.error());
    auto offer = prepared->updater.check(prepared->options);
    if (!offer) return std::unexpected(offer.error());
    auto slots = prepared->updates->slots.lock();
    if (auto ok = usable(slots); !ok) return std::unexpected(ok.error());
    slots->offer = *offer;
    if (!*offer) return nullptr;
    return offer_payload(**offer);
}

[[nodiscard]] Result<void> download(const CommandCall& call) {
    auto prepared = prepare(call, true);
    if (!prepared) return std::unexpected(prepared.error());
    auto begun = begin_download(call, *prepared->updates);
    if (!begun) return std::unexpected(begun.error());
    PageProgress progress{call.app, call.site.window_label, {}};
    auto file = prepared->updater.download(begun->offer, progress.on_piece(), progress.on_finished(),
                                           prepared->options);
    if (!file) return std::unexpected(file.error());
    auto slots = prepared->updates->slots.lock();
    if (auto ok = usable(slots); !ok) return ok;
    slots->download.emplace(PageUpdates::Downloaded{std::move(begun->offer), std::move(*file)});
    return {};
}

// The two installing commands answer with the lease still held: the restart that follows keeps it, so
// nothing else downloads or installs before the new program runs.
using Installed = Result<UpdateGuard::Lease>;

// Installs the download that "download" left, verifying it once more. Under the lease nothing replaces the
// download meanwhile; a failed installation puts it back for another try.
[[nodiscard]] Installed install(const CommandCall& call) {
    auto prepared = prepare(call, false);
    if (!prepared) return std::unexpected(prepared.error());
    auto lease = claim_update(call.app);
    if (!lease) return std::unexpected(lease.error());
    std::optional<PageUpdates::Downloaded> download;
    {
        auto slots = prepared->updates->slots.lock();
        if (auto ok = usable(slots); !ok) return std::unexpected(ok.error());
        download.swap(slots->download);
    }
    if (!download) return fail(std::string(kNothingDownloadedText));
    auto body = download->file.bytes();
    auto installed = body ? prepared->updater.verify_and_install(download->offer, *body)
                          : Result<void>(std::unexpected(body.error()));
    if (!installed) {
        auto slots = prepared->updates->slots.lock();
        if (!slots->download) slots->download = std::move(download);
        return std::unexpected(installed.error());
    }
    return std::move(*lease);
}

[[nodiscard]] Installed download_and_install(const CommandCall& call) {
    auto prepared = prepare(call, true);
    if (!prepared) return std::unexpected(prepared.error());
    auto begun = begin_download(call, *prepared->updates);
    if (!begun) return std::unexpected(begun.error());
    PageProgress progress{call.app, call.site.window_label, {}};
    auto installed = prepared->updater.download_and_install(begun->offer, progress.on_piece(),
                                                            progress.on_finished(), prepared->options);
    if (!installed) return std::unexpected(installed.error());
    return std::move(begun->lease);
}

template <class T>
void answer_with(const Responder& responder, const Result<T>& result) {
    if (!result)
        responder.reject(result.error().message);
    else if constexpr (std::is_same_v<T, nlohmann::ordered_json>)
        responder.resolve(*result);
    else
        responder.resolve();
}

// The new bundle is in place: the page hears so, then the application restarts into it through its exit
// sequence, as after the start-up question. Left running, the old program would start the new tree's
// helpers (its web extension, its backend) beside itself. Never returns after a success.
void answer_then_restart(const CommandCall& call, const Responder& responder, const Installed& installed) {
    answer_with(responder, installed);
    if (installed) restart_app(call.app);
}

// Worker thread; blocks it for the whole request, download or installation.
void run_command(const CommandCall& call, const Responder& responder) {
    const std::string& name = call.name;
    if (name == "check") return answer_with(responder, check(call));
    if (name == "download") return answer_with(responder, download(call));
    if (name == "install") return answer_then_restart(call, responder, install(call));
    answer_then_restart(call, responder, download_and_install(call));
}

}  // namespace

Handled answer_updater_command(const CommandCall& call, Responder responder) {
    const std::string& name = call.name;
    if (name != "check" && name != "download" && name != "install" && name != "download_and_install")
        return false;
    call.app.spawn([call, responder = std::move(responder)] { run_command(call, responder); });
    return true;
}

}  // namespace quelt::updater
