/*
 * Turns the JSON text of a release manifest into an update offer for one platform, or into no
 * offer when the manifest's version is not newer than the running one. read_release_manifest
 * checks the whole document first: the version, the optional notes and pub_date, then the platform
 * entry's url and signature. It reads these through the two member helpers, which turn a missing
 * or mistyped member into a failure that names it. Versions are compared as SemVer, after one
 * leading "v" is dropped from the manifest's version only.
 */
#include "quelt/release_manifest.hpp"

#include <nlohmann/json.hpp>

namespace quelt::updater {

namespace {

// `where` is appended right after the quoted member name, so a missing url in a platform entry
// reads 'the release manifest has no "url" for linux-x86_64'; the top level passes "".
[[nodiscard]] Result<std::string> string_member(const nlohmann::json& object, const char* key,
                                                std::string_view where) {
    auto it = object.find(key);
    if (it == object.end())
        return fail("the release manifest has no \"" + std::string(key) + "\"" + std::string(where));
    if (!it->is_string())
        return fail("the release manifest's \"" + std::string(key) + "\"" + std::string(where) +
                    " is not a string");
    return it->get<std::string>();
}

// Absent and null both give an empty optional; any other non-string value fails.
[[nodiscard]] Result<std::optional<std::string>> optional_string_member(const nlohmann::json& object,
                                                                        const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::optional<std::string>();
    if (!it->is_string()) return fail("the release manifest's \"" + std::string(key) + "\" is not a string");
    return std::optional<std::string>(it->get<std::string>());
}

}  // namespace

// Chosen at compile time: only aarch64 builds report their own key, and every other target reports
// linux-x86_64.
std::string_view current_platform_key() {
#if defined(__aarch64__)
    return "linux-aarch64";
#else
    return "linux-x86_64";
#endif
}

[[nodiscard]] Result<SemVer> parse_release_version(std::string_view text) {
    // "v1.2.3" and "1.2.3" parse alike. The running version in read_release_manifest goes straight
    // to SemVer::parse, so it gets no such allowance.
    if (text.starts_with('v')) text.remove_prefix(1);
    return SemVer::parse(text);
}

[[nodiscard]] Result<std::optional<UpdateOffer>> read_release_manifest(std::string_view text,
                                                                       std::string_view current_version,
                                                                       std::string_view platform_key) {
    // With no callback and exceptions off, text that is not JSON yields a discarded value instead
    // of throwing.
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded()) return fail("the release manifest is not valid JSON");
    if (!json.is_object()) return fail("the release manifest is not a JSON object");

    auto version_text = string_member(json, "version", "");
    if (!version_text) return std::unexpected(version_text.error());
    auto version = parse_release_version(*version_text);
    if (!version) return fail("the release manifest's version: " + version.error().message);
    // The running version is parsed here as well, so an unparsable current_version fails the whole
    // check, not just the comparison.
    auto current = SemVer::parse(current_version);
    if (!current) return fail("the running version: " + current.error().message);

    auto notes = optional_string_member(json, "notes");
    if (!notes) return std::unexpected(notes.error());
    auto pub_date = optional_string_member(json, "pub_date");
    if (!pub_date) return std::unexpected(pub_date.error());

    auto platforms = json.find("platforms");
    if (platforms == json.end() || !platforms->is_object())
        return fail("the release manifest has no \"platforms\" object");
    auto entry = platforms->find(std::string(platform_key));
    if (entry == platforms->end())
        return fail("the release manifest has no entry for " + std::string(platform_key));
    if (!entry->is_object())
        return fail("the release manifest's " + std::string(platform_key) + " is not an object");
    const std::string where = " for " + std::string(platform_key);
    auto url = string_member(*entry, "url", where);
    if (!url) return std::unexpected(url.error());
    auto signature = string_member(*entry, "signature", where);
    if (!signature) return std::unexpected(signature.error());
    // Only https download addresses are accepted, and this is checked before the version
    // comparison, like every other check.
    if (!url->starts_with("https://")) return fail("the release's download address is not https: " + *url);

    // Read in full before comparing, so a broken manifest is reported even when it offers nothing new.
    if (!(*version > *current)) return std::optional<UpdateOffer>();
    UpdateOffer offer;
    // The offered version is rebuilt from the parsed SemVer rather than copied from the manifest
    // text, while current_version keeps the caller's text as given.
    offer.version = version->to_string();
    offer.current_version = std::string(current_version);
    offer.notes = std::move(*notes);
    offer.pub_date = std::move(*pub_date);
    offer.platform = {std::move(*url), std::move(*signature)};
    return std::optional<UpdateOffer>(std::move(offer));
}

}  // namespace quelt::updater
