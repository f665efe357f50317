/*
 * Turns the manifest constants into the ManifestTable. For each manifest it copies the optional
 * default set as written, then adds an allow- and a deny- permission for each command and for each
 * extra permission, each holding exactly one command. Identifiers go into a std::map, so they end
 * up ordered byte-wise whatever the order of the data.
 */
#include "access/manifest_table.hpp"

#include "access/manifest_data.hpp"

namespace corvel {
namespace {

// The command lands in the allowed or denied list according to `allow`; every other field stays
// empty.
Permission make_permission(std::string identifier, std::string_view command, bool allow) {
    Permission p;
    p.identifier = std::move(identifier);
    (allow ? p.allowed_commands : p.denied_commands).emplace_back(command);
    return p;
}

// Adds the allow- and deny- pair; with `hyphenate` off the suffix is used unchanged, as for the
// dialog extras.
void add_pair(PermissionManifest& manifest, std::string_view suffix_source, std::string_view command,
              bool hyphenate) {
    for (bool allow : {true, false}) {
        std::string prefix = allow ? "allow-" : "deny-";
        std::string id =
            hyphenate ? permission_identifier(prefix, suffix_source) : prefix + std::string(suffix_source);
        // emplace leaves an existing identifier in place, so when two sources give the same
        // identifier the first one added wins.
        manifest.permissions.emplace(id, make_permission(id, command, allow));
    }
}

}  // namespace

// ("deny-", "remove_at") gives "deny-remove-at"; other characters, hyphens included, are copied as
// they are.
std::string permission_identifier(std::string_view prefix, std::string_view command) {
    std::string id(prefix);
    for (char c : command) id.push_back(c == '_' ? '-' : c);
    return id;
}

ManifestTable build_manifest_table() {
    ManifestTable table;
    for (const ManifestData& data : manifest_data()) {
        PermissionManifest manifest;
        if (data.has_default_set) {
            // The set's identifier is always "default", with an empty description.
            PermissionSet set{"default", "", {}};
            for (std::string_view member : data.default_members) set.members.emplace_back(member);
            manifest.default_set = std::move(set);
        }
        for (std::string_view command : data.commands) add_pair(manifest, command, command, true);
        for (const ExtraPermission& extra : data.extra_permissions)
            add_pair(manifest, extra.identifier_suffix, extra.command, false);
        // If a name appeared twice, emplace would keep the first manifest.
        table.emplace(std::string(data.name), std::move(manifest));
    }
    return table;
}

}  // namespace corvel
