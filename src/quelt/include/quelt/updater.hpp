#pragma once
// The framework's updater: checks the one configured release endpoint, downloads the release with
// per-piece progress, verifies its minisign signature with the configured key, installs it in place of
// the running bundle, and restarts. Every member blocks its caller; call them from a worker thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quelt/app_handle.hpp"
#include "quelt/download_file.hpp"
#include "quelt/error.hpp"
#include "quelt/http_fetch.hpp"
#include "quelt/release_manifest.hpp"

namespace quelt::updater {

// Test builds only (the end-to-end tests set them from the environment): where an installation waits, so
// that a test can end the process there. Zero: no wait.
struct InstallPauses {
    std::chrono::seconds in_unpack{0};   // after the first file of the archive is written
    std::chrono::seconds after_swap{0};  // after the swap, before the old tree is removed
};

struct UpdaterSettings {
    std::string endpoint;                            // https address of the release manifest
    std::string pubkey;                              // base64 of the minisign public-key file
    std::string current_version;                     // the running version
    std::filesystem::path bundle_dir;                // the directory the new release replaces
    std::optional<std::filesystem::path> ca_bundle;  // tests only; unset: the system's trust store
    std::chrono::seconds stall_timeout{30};
    InstallPauses test_pauses;
};

// What one caller adds to one request of the updater (a page's "headers" and "timeout").
struct RequestOptions {
    std::vector<std::pair<std::string, std::string>> headers;  // checked by the caller (request_options.hpp)
    std::optional<std::chrono::milliseconds> timeout;  // the whole request; unset: the stall limit only
};

// The component's settings entry {"endpoints": [one https address], "pubkey": base64}. Anything else in
// the entry, a second endpoint or a non-https one is refused.
[[nodiscard]] Result<UpdaterSettings> settings_from_json(const nlohmann::json& entry);

class Updater {
public:
    // Fails when the endpoint is not https or the key does not parse.
    [[nodiscard]] static Result<Updater> create(UpdaterSettings settings);

    // One request to the endpoint: the offer when the release is newer than the running version.
    [[nodiscard]] Result<std::optional<UpdateOffer>> check(const RequestOptions& options = {}) const;

    // Downloads the offer's file (on_piece before each piece is kept, on_finished after the last) and
    // verifies its signature: the file comes back only when it verifies.
    [[nodiscard]] Result<DownloadFile> download(const UpdateOffer& offer, const PieceCallback& on_piece,
                                                const std::function<void()>& on_finished,
                                                const RequestOptions& options = {}) const;

    // Downloads, verifies and installs, as download() then install_bundle. On error nothing is installed.
    [[nodiscard]] Result<void> download_and_install(const UpdateOffer& offer, const PieceCallback& on_piece,
                                                    const std::function<void()>& on_finished,
                                                    const RequestOptions& options = {}) const;

    // The same checks without the download, for a body already in hand (one download() gave is verified
    // again: the check is cheap next to the unpack, and nothing unverified is ever installed).
    [[nodiscard]] Result<void> verify_and_install(const UpdateOffer& offer,
                                                  std::span<const std::uint8_t> body) const;

    // Removes what an interrupted installation left beside the bundle (see remove_install_leftovers in
    // the updater's internals): staging directories of this user, never the bundle, never through a link.
    [[nodiscard]] Result<void> remove_install_leftovers() const;

    const UpdaterSettings& settings() const { return settings_; }

private:
    explicit Updater(UpdaterSettings settings);
    HttpSettings http(const RequestOptions& options) const;
    [[nodiscard]] Result<void> verify(const UpdateOffer& offer, std::span<const std::uint8_t> body) const;
    UpdaterSettings settings_;
};

// The release file at `url`, kept in a DownloadFile, with on_piece before each piece is kept.
[[nodiscard]] Result<DownloadFile> download_release(const HttpSettings& settings, const std::string& url,
                                                    const PieceCallback& on_piece);

// The updater from the settings the "updater" component registered. Fails when it is not installed.
[[nodiscard]] Result<Updater> updater_from_app(const AppHandle& app);

// Marks the application for relaunch, asks it to exit (through the exit event and the exit sequence) and
// sleeps for good: the new program is started with the same arguments after the clean-up. Never call it
// on the main thread, which must run that exit.
[[noreturn]] void restart_app(const AppHandle& app);

}  // namespace quelt::updater
