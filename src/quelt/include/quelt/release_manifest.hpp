#pragma once
// The release manifest the update endpoint serves, and the update offer it makes. Pure; any thread.
//
//   {"version": "1.4.0" (a leading "v" is tolerated), "notes": text (optional), "pub_date": text (optional),
//    "platforms": {"linux-x86_64": {"url": "https://…", "signature": base64 of a minisign signature file},
//                  "linux-aarch64": {…}}}
#include <optional>
#include <string>
#include <string_view>

#include "quelt/error.hpp"
#include "quelt/semver.hpp"

namespace quelt::updater {

struct ReleasePlatform {
    std::string url;
    std::string signature;  // base64 of the signature file's text
};

// What a check found: a release newer than the running version, for this machine.
struct UpdateOffer {
    std::string version;          // without a leading "v"
    std::string current_version;  // the running version
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    ReleasePlatform platform;
};

// "linux-x86_64" or "linux-aarch64" on the machines we build for.
std::string_view current_platform_key();

// The version text of a manifest: one leading "v" is dropped.
[[nodiscard]] Result<SemVer> parse_release_version(std::string_view text);

// Reads the manifest text and compares it with the running version: nothing when the release is not
// newer, the offer when it is. Bad JSON, a missing or mistyped field, a missing platform or a download
// address that is not https is an error.
[[nodiscard]] Result<std::optional<UpdateOffer>> read_release_manifest(std::string_view text,
                                                                       std::string_view current_version,
                                                                       std::string_view platform_key);

}  // namespace quelt::updater
