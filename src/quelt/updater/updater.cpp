/*
 * Ties the updater together. check fetches the endpoint's manifest and reads it for this platform.
 * download streams the offered file into a DownloadFile and verifies its minisign signature.
 * verify_and_install checks and installs a body kept from an earlier download, and
 * download_and_install installs the body that download has just verified. The public key is kept
 * as base64 text and parsed again on every verify; create parses it once so that a bad key fails
 * when the updater is built, not at the first download.
 */
#include "quelt/updater.hpp"

#include "updater/bundle_install.hpp"
#include "updater/install_leftovers.hpp"
#include "updater/minisign.hpp"

namespace quelt::updater {

namespace {

constexpr std::string_view kManifestAccept = "application/json";
constexpr std::string_view kDownloadAccept = "application/octet-stream";

}  // namespace

// Any key other than endpoints and pubkey fails first. Then endpoints must be an array of exactly
// one string, and pubkey must be a string. The other fields of UpdaterSettings keep their defaults
// here.
[[nodiscard]] Result<UpdaterSettings> settings_from_json(const nlohmann::json& entry) {
    if (!entry.is_object()) return fail("the updater settings are not an object");
    for (const auto& [key, value] : entry.items())
        if (key != "endpoints" && key != "pubkey")
            return fail("the updater takes no setting \"" + key + "\"");
    auto endpoints = entry.find("endpoints");
    if (endpoints == entry.end() || !endpoints->is_array() || endpoints->size() != 1 ||
        !(*endpoints)[0].is_string())
        return fail("the updater settings need \"endpoints\": an array of exactly one address");
    auto pubkey = entry.find("pubkey");
    if (pubkey == entry.end() || !pubkey->is_string())
        return fail("the updater settings need a \"pubkey\" text");
    UpdaterSettings settings;
    settings.endpoint = (*endpoints)[0].get<std::string>();
    settings.pubkey = pubkey->get<std::string>();
    return settings;
}

Updater::Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}

// The key is parsed here only to refuse a bad one early; the parsed result is dropped, and verify
// parses settings_.pubkey again.
Result<Updater> Updater::create(UpdaterSettings settings) {
    if (!settings.endpoint.starts_with("https://"))
        return fail("the update endpoint must be an https address: " + settings.endpoint);
    if (auto key = parse_public_key_base64(settings.pubkey); !key) return std::unexpected(key.error());
    return Updater(std::move(settings));
}

// The client name, CA bundle and stall timeout come from the settings, while the extra headers and
// the total timeout come from the page's options for this one request. For example, the user agent
// for version 1.4.0 is "quelt-updater/1.4.0".
HttpSettings Updater::http(const RequestOptions& options) const {
    HttpSettings http;
    http.user_agent = "quelt-updater/" + settings_.current_version;
    http.ca_bundle = settings_.ca_bundle;
    http.stall_timeout = settings_.stall_timeout;
    http.headers = options.headers;
    http.total_timeout = options.timeout;
    return http;
}

Result<std::optional<UpdateOffer>> Updater::check(const RequestOptions& options) const {
    auto body = http_get(http(options), settings_.endpoint, kManifestAccept, kMaxManifestBytes);
    if (!body) return std::unexpected(body.error());
    // The bytes are viewed as text without a copy, which holds because body lives until the
    // manifest has been read within this call.
    std::string_view text(reinterpret_cast<const char*>(body->data()), body->size());
    return read_release_manifest(text, settings_.current_version, current_platform_key());
}

Result<void> Updater::verify(const UpdateOffer& offer, std::span<const std::uint8_t> body) const {
    auto key = parse_public_key_base64(settings_.pubkey);
    if (!key) return std::unexpected(key.error());
    auto signature = parse_signature_base64(offer.platform.signature);
    if (!signature) return std::unexpected(signature.error());
    return verify_minisign(*key, *signature, body);
}

Result<void> Updater::verify_and_install(const UpdateOffer& offer, std::span<const std::uint8_t> body) const {
    // A failed verification is returned as it is, and nothing is installed.
    if (auto verified = verify(offer, body); !verified) return verified;
    return install_bundle(body, settings_.bundle_dir, settings_.test_pauses);
}

Result<void> Updater::remove_install_leftovers() const {
    auto swept = updater::remove_install_leftovers(settings_.bundle_dir);
    if (!swept) return std::unexpected(swept.error());
    return {};
}

[[nodiscard]] Result<DownloadFile> download_release(const HttpSettings& settings, const std::string& url,
                                                    const PieceCallback& on_piece) {
    auto file = DownloadFile::create();
    if (!file) return std::unexpected(file.error());
    // Each piece is appended to the file as it arrives, and on_piece gets the progress reports;
    // the whole transfer is capped at kMaxDownloadBytes.
    auto done = http_fetch(settings, url, kDownloadAccept, kMaxDownloadBytes, on_piece,
                           [&](std::span<const std::uint8_t> piece) { return file->append(piece); });
    if (!done) return std::unexpected(done.error());
    return std::move(*file);
}

Result<DownloadFile> Updater::download(const UpdateOffer& offer, const PieceCallback& on_piece,
                                       const std::function<void()>& on_finished,
                                       const RequestOptions& options) const {
    auto file = download_release(http(options), offer.platform.url, on_piece);
    if (!file) return std::unexpected(file.error());
    // on_finished runs once the transfer ends but before verification, so the page can hear that
    // the download finished for a file that then fails its signature check.
    if (on_finished) on_finished();
    auto body = file->bytes();
    if (!body) return std::unexpected(body.error());
    // A file whose signature fails is not returned, so no caller of download gets an unverified
    // file.
    if (auto verified = verify(offer, *body); !verified) return std::unexpected(verified.error());
    return std::move(*file);
}

Result<void> Updater::download_and_install(const UpdateOffer& offer, const PieceCallback& on_piece,
                                           const std::function<void()>& on_finished,
                                           const RequestOptions& options) const {
    auto file = download(offer, on_piece, on_finished, options);
    if (!file) return std::unexpected(file.error());
    // The file's bytes are read back again after download has verified them, and those bytes are
    // the ones installed.
    auto body = file->bytes();
    if (!body) return std::unexpected(body.error());
    return install_bundle(*body, settings_.bundle_dir, settings_.test_pauses);
}

}  // namespace quelt::updater
