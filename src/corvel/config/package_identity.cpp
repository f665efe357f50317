/*
 * Builds the package identity from built-in constants, parsing the version text into a SemVer and
 * passing any parse error on unchanged.
 */
#include "config/package_identity.hpp"

#include "config/app_configuration.hpp"

namespace corvel {
namespace {

constexpr std::string_view kAuthors = "";
constexpr std::string_view kDescription = "Corvel \u2014 orquestador local multi-agente";
constexpr std::string_view kPackageName = "corvel";

}  // namespace

[[nodiscard]] quelt::Result<PackageIdentity> build_package_identity() {
    const std::string version_text(kVersionText);
    auto version = quelt::SemVer::parse(version_text);
    if (!version) return std::unexpected(version.error());
    // Only the name is owned here; the three views point at string literals with static storage,
    // so they stay valid for the whole program.
    return PackageIdentity{std::string(kProductName), std::move(*version), kAuthors, kDescription,
                           kPackageName};
}

}  // namespace corvel
