#pragma once
// The sixteen permission manifests of the application and its components. Any thread.
#include <string>
#include <string_view>

#include "access/manifest_types.hpp"

namespace corvel {

// The name under which the application's own commands are listed.
inline constexpr std::string_view app_manifest_name = "__app-acl__";

// The permission identifier of a command: `prefix` ("allow-" or "deny-") and the command with every '_'
// turned into '-'.
std::string permission_identifier(std::string_view prefix, std::string_view command);

// Builds the table from the program's constants.
ManifestTable build_manifest_table();

}  // namespace corvel
