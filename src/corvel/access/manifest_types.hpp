#pragma once
// The permission-manifest records: what each component that offers commands to the pages names as
// permissions and as its default set. Plain values, built once with the start-up record; any thread may read.
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace corvel {

struct Permission {
    std::string identifier;
    std::optional<std::string> description;
    std::vector<std::string> allowed_commands;
    std::vector<std::string> denied_commands;
    std::optional<std::vector<nlohmann::json>> allowed_scope;
    std::optional<std::vector<nlohmann::json>> denied_scope;
    std::optional<std::vector<std::string>> platforms;
    std::optional<std::uint64_t> version;
};

struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> members;  // kept in the order written, not sorted
};

struct PermissionManifest {
    std::optional<PermissionSet> default_set;
    std::map<std::string, Permission> permissions;  // byte-wise order of identifiers
    std::map<std::string, PermissionSet> permission_sets;
    std::optional<nlohmann::json> scope_schema;
};

// Manifest name -> manifest, byte-wise order of names.
using ManifestTable = std::map<std::string, PermissionManifest>;

}  // namespace corvel
