/*
 * Checks the table from build_manifest_table. It holds sixteen manifests iterated in byte order of
 * their names, each with a permission count and an optional default set, and 418 permissions in
 * all. Further tests pin the naming rule: an allow- or deny- prefix, exactly one command, and the
 * identifier rebuilt from the command by permission_identifier. They also pin the two dialog
 * identifiers that map to the message command, the allow-before-deny iteration order, and the
 * contents and order of the default sets. Each test builds its own table.
 */
#include "access/manifest_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace corvel {
namespace {

// An absent default_members means the manifest has no default set. Zero means a present but empty
// set, as for global-shortcut.
struct ManifestCounts {
    std::string name;
    std::size_t permissions;
    std::optional<std::size_t> default_members;  // absent: no default set
};

TEST(ManifestTable, SixteenManifestsInByteOrderWithTheirCounts) {
    // Byte order puts "__app-acl__" first because '_' (0x5F) sorts before 'c' (0x63), and "core"
    // before "core:app" because a prefix sorts first.
    const std::vector<ManifestCounts> expected{
        {"__app-acl__", 22, std::nullopt},
        {"core", 0, 9},
        {"core:app", 30, 8},
        {"core:event", 8, 4},
        {"core:image", 10, 5},
        {"core:menu", 44, 22},
        {"core:path", 16, 8},
        {"core:resources", 2, 1},
        {"core:tray", 24, 12},
        {"core:webview", 36, 4},
        {"core:window", 156, 28},
        {"dialog", 10, 3},
        {"global-shortcut", 10, 0},
        {"notification", 32, 16},
        {"shell", 10, 1},
        {"updater", 8, 4},
    };
    ManifestTable table = build_manifest_table();
    ASSERT_EQ(table.size(), 16u);
    std::size_t total = 0;
    auto it = table.begin();
    // Walks the table iterator in step with the expected rows, checking both names and order. The
    // name ASSERT stops at the first mismatch, since every later row would be off too.
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        ASSERT_EQ(it->first, e.name);
        EXPECT_EQ(it->second.permissions.size(), e.permissions);
        ASSERT_EQ(it->second.default_set.has_value(), e.default_members.has_value());
        if (e.default_members) {
            EXPECT_EQ(it->second.default_set->identifier, "default");
            EXPECT_EQ(it->second.default_set->description, "");
            EXPECT_EQ(it->second.default_set->members.size(), *e.default_members);
        }
        // Only the default set is populated: no manifest has named permission sets or a scope
        // schema.
        EXPECT_TRUE(it->second.permission_sets.empty());
        EXPECT_FALSE(it->second.scope_schema.has_value());
        total += it->second.permissions.size();
        ++it;
    }
    // The row counts above sum to 418, e.g. 156 for core:window plus 44 for core:menu plus the
    // other fourteen.
    EXPECT_EQ(total, 418u);
}

TEST(ManifestTable, EveryPermissionFollowsTheNamingRuleButTheDialogExtras) {
    ManifestTable table = build_manifest_table();
    for (const auto& [name, manifest] : table) {
        for (const auto& [id, p] : manifest.permissions) {
            SCOPED_TRACE(name + " " + id);
            EXPECT_EQ(id, p.identifier);
            // Only the identifier and one command list are set; description, scopes, platforms and
            // version must all be empty.
            EXPECT_FALSE(p.description || p.allowed_scope || p.denied_scope || p.platforms || p.version);
            bool allow = id.starts_with("allow-");
            ASSERT_TRUE(allow || id.starts_with("deny-"));
            const auto& named = allow ? p.allowed_commands : p.denied_commands;
            const auto& other = allow ? p.denied_commands : p.allowed_commands;
            ASSERT_EQ(named.size(), 1u);
            EXPECT_TRUE(other.empty());
            // Offset 6 or 5 strips "allow-" or "deny-", so "deny-save" leaves "save".
            std::string suffix = id.substr(allow ? 6 : 5);
            // dialog's ask and confirm are the exceptions: their identifiers name the message
            // command, not their own suffix.
            if (name == "dialog" && (suffix == "ask" || suffix == "confirm")) {
                EXPECT_EQ(named[0], "message");
            } else {
                // Everywhere else the identifier is rebuilt from the command, so a command
                // "set_icon" must give "allow-set-icon".
                EXPECT_EQ(permission_identifier(allow ? "allow-" : "deny-", named[0]), id);
            }
        }
    }
}

TEST(ManifestTable, PermissionsIterateAllAllowThenAllDeny) {
    ManifestTable table = build_manifest_table();
    const auto& window = table.at("core:window").permissions;
    ASSERT_EQ(window.size(), 156u);
    auto it = window.begin();
    // The first 78 of the 156 window entries must be allow- and the last 78 deny-. So every allow
    // identifier comes before every deny identifier in iteration.
    for (int i = 0; i < 78; ++i, ++it) EXPECT_TRUE(it->first.starts_with("allow-")) << it->first;
    for (int i = 0; i < 78; ++i, ++it) EXPECT_TRUE(it->first.starts_with("deny-")) << it->first;
    EXPECT_EQ(window.begin()->first, "allow-activity-name");
    EXPECT_EQ(window.rbegin()->first, "deny-unminimize");
}

TEST(ManifestTable, IdentifierHyphenation) {
    // The prefix is prepended and each underscore becomes a hyphen, so "set_icon_with_as_template"
    // gives "allow-set-icon-with-as-template".
    EXPECT_EQ(permission_identifier("allow-", "get"), "allow-get");
    EXPECT_EQ(permission_identifier("deny-", "new"), "deny-new");
    EXPECT_EQ(permission_identifier("allow-", "set_icon_with_as_template"),
              "allow-set-icon-with-as-template");
    EXPECT_EQ(permission_identifier("allow-", "voice_set_mascot_hit_rects"),
              "allow-voice-set-mascot-hit-rects");
    ManifestTable table = build_manifest_table();
    // Sample lookups confirm that the built table uses the same hyphenation, including the deny
    // entry of the application ACL manifest.
    EXPECT_TRUE(table.at("core:window").permissions.contains("allow-set-visible-on-all-workspaces"));
    EXPECT_TRUE(table.at("core:window").permissions.contains("allow-internal-toggle-maximize"));
    EXPECT_TRUE(table.at("core:menu").permissions.contains("allow-set-as-windows-menu-for-nsapp"));
    EXPECT_TRUE(table.at("__app-acl__").permissions.contains("deny-voice-set-mascot-hit-rects"));
}

TEST(ManifestTable, DialogAskAndConfirmNameTheMessageCommand) {
    ManifestTable table = build_manifest_table();
    const auto& dialog = table.at("dialog").permissions;
    for (const char* id : {"allow-ask", "allow-confirm", "allow-message"})
        EXPECT_EQ(dialog.at(id).allowed_commands, std::vector<std::string>{"message"}) << id;
    for (const char* id : {"deny-ask", "deny-confirm", "deny-message"})
        EXPECT_EQ(dialog.at(id).denied_commands, std::vector<std::string>{"message"}) << id;
    EXPECT_EQ(dialog.at("allow-open").allowed_commands, std::vector<std::string>{"open"});
    EXPECT_EQ(dialog.at("deny-save").denied_commands, std::vector<std::string>{"save"});
    // Every dialog permission names only message, open or save. The ten identifiers are allow and
    // deny for each of ask, confirm, message, open and save.
    for (const auto& [id, p] : dialog)
        for (const auto& c : p.allowed_commands.empty() ? p.denied_commands : p.allowed_commands)
            EXPECT_TRUE(c == "message" || c == "open" || c == "save") << id;
    // Members keep their stored order rather than sorted order, so allow-save comes before
    // allow-open.
    EXPECT_EQ(table.at("dialog").default_set->members,
              (std::vector<std::string>{"allow-message", "allow-save", "allow-open"}));
}

TEST(ManifestTable, DefaultSetsInStoredOrder) {
    ManifestTable table = build_manifest_table();
    // The core default set holds none of core's own permissions. Instead it names other manifests'
    // default sets in the "manifest:default" form.
    EXPECT_EQ(table.at("core").default_set->members,
              (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                        "core:webview:default", "core:app:default", "core:image:default",
                                        "core:resources:default", "core:menu:default", "core:tray:default"}));
    EXPECT_EQ(table.at("core:event").default_set->members,
              (std::vector<std::string>{"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}));
    EXPECT_EQ(table.at("core:webview").default_set->members,
              (std::vector<std::string>{"allow-get-all-webviews", "allow-webview-position",
                                        "allow-webview-size", "allow-internal-toggle-devtools"}));
    EXPECT_EQ(table.at("shell").default_set->members, std::vector<std::string>{"allow-open"});
    EXPECT_TRUE(table.at("global-shortcut").default_set->members.empty());
    // Only the two ends of the long menu and window default sets are pinned.
    EXPECT_EQ(table.at("core:menu").default_set->members.front(), "allow-new");
    EXPECT_EQ(table.at("core:menu").default_set->members.back(), "allow-set-icon");
    EXPECT_EQ(table.at("core:window").default_set->members.back(), "allow-internal-toggle-maximize");
}

TEST(ManifestTable, DefaultSetsHoldOnlyAllowPermissionsOfTheirManifest) {
    ManifestTable table = build_manifest_table();
    for (const auto& [name, manifest] : table) {
        // core is skipped here because its members name other manifests; it is checked separately
        // below.
        if (!manifest.default_set || name == "core") continue;
        for (const auto& member : manifest.default_set->members) {
            EXPECT_TRUE(member.starts_with("allow-")) << name << " " << member;
            EXPECT_TRUE(manifest.permissions.contains(member)) << name << " " << member;
        }
    }
    for (const auto& member : table.at("core").default_set->members) {
        EXPECT_FALSE(table.at("core").permissions.contains(member));
        // Cutting at the last colon leaves the manifest name: "core:path:default" gives
        // "core:path", which must be a table key.
        auto colon = member.rfind(':');
        EXPECT_TRUE(table.contains(member.substr(0, colon))) << member;
    }
    // None of these window permissions may be part of the window default set.
    for (const char* excluded : {"allow-hide", "allow-show", "allow-set-position", "allow-set-size",
                                 "allow-start-dragging", "allow-close", "allow-center"}) {
        const auto& members = table.at("core:window").default_set->members;
        EXPECT_EQ(std::count(members.begin(), members.end(), excluded), 0) << excluded;
    }
}

TEST(ManifestTable, SharedIdentifiersAreTellApartByManifest) {
    ManifestTable table = build_manifest_table();
    // The same identifier can appear in several manifests. Lookups go through the manifest name
    // first, so each manifest's allow-new stays distinct.
    for (const char* m : {"core:image", "core:menu", "core:tray"})
        EXPECT_TRUE(table.at(m).permissions.contains("allow-new"));
    for (const char* m : {"core:menu", "core:tray"})
        EXPECT_TRUE(table.at(m).permissions.contains("allow-set-icon"));
}

}  // namespace
}  // namespace corvel
