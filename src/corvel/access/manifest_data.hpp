#pragma once
// The manifests written out as data: each manifest's commands (byte-wise order) and its default set members
// (stored order). Permissions are derived from the commands by the naming rule, apart from the extra
// permissions of "dialog". Any thread.
#include <span>
#include <string_view>

namespace corvel {

struct ExtraPermission {
    std::string_view identifier_suffix;  // after "allow-" / "deny-"
    std::string_view command;
};

struct ManifestData {
    std::string_view name;
    std::span<const std::string_view> commands;
    bool has_default_set;
    std::span<const std::string_view> default_members;
    std::span<const ExtraPermission> extra_permissions;
};

// The sixteen manifests, byte-wise order of names.
std::span<const ManifestData> manifest_data();

}  // namespace corvel
