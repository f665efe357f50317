#pragma once
// The updater component's page commands: "check", "download", "install" and "download_and_install" (see
// docs/page-api.md). They share the application's UpdateGuard with every other caller of the updater, so
// a page's download or installation never runs beside another one.
#include <optional>
#include <string_view>

#include "quelt/command.hpp"
#include "quelt/download_file.hpp"
#include "quelt/marked_mutex.hpp"
#include "quelt/release_manifest.hpp"

namespace quelt::updater {

inline constexpr std::string_view kNoOfferText =
    "no update offer: \"check\" must find a newer release before it can be downloaded";
inline constexpr std::string_view kNothingDownloadedText =
    "no downloaded update to install: \"download\" must finish first";

// What the pages' commands keep between calls: the offer of the last "check" (none when it found nothing)
// and the verified download that waits for "install". One for the application, in the state store: the
// offer and the download are the release's, not a document's, so a reloaded page finds them too.
struct PageUpdates {
    struct Downloaded {
        UpdateOffer offer;
        DownloadFile file;  // verified against offer's signature
    };
    struct Slots {
        std::optional<UpdateOffer> offer;
        std::optional<Downloaded> download;
    };
    MarkedMutex<Slots> slots;
};

// The component's command handler. Main thread: it takes the call and answers it from a worker of the
// async runtime, where the arguments are read and the network and the disk are waited for.
Handled answer_updater_command(const CommandCall& call, Responder responder);

}  // namespace quelt::updater
