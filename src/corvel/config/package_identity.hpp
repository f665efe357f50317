#pragma once
// The package's name, version and description as the framework and the update check read them.
// Any thread may call.
#include <string>
#include <string_view>

#include "quelt/error.hpp"
#include "quelt/semver.hpp"

namespace corvel {

struct PackageIdentity {
    std::string name;               // "Corvel"
    quelt::SemVer version;          // 0.1.23
    std::string_view authors;       // constant, empty
    std::string_view description;   // constant, "Corvel — orquestador local multi-agente"
    std::string_view package_name;  // constant, "corvel"
};

// Fails only if the built-in version text does not parse, which its tests rule out.
[[nodiscard]] quelt::Result<PackageIdentity> build_package_identity();

}  // namespace corvel
