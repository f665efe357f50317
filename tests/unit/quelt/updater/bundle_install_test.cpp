/*
 * Tests the updater's bundle installer. check_archive_entry and check_archive_links judge single
 * tar entries and sets of symlinks by where they lead. install_bundle unpacks a gzipped tar and
 * replaces the existing bundle directory with it. Any refused, broken or incomplete archive must
 * leave the old bundle byte-for-byte in place with nothing left beside it. The Install fixture
 * builds an old bundle in a temp dir, and each hostile case appends bad entries after a good
 * bundle, so refusal must happen even after good entries were unpacked.
 */
#include "updater/bundle_install.hpp"

#include <archive_entry.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "temp_dir.hpp"
#include "updater_support.hpp"

namespace {

using namespace quelt::updater;
using corvel::test::TarEntry;

// A complete bundle; the marker is written into the start script so a test can tell the new tree
// from the old. Entries carry a name, a type, the content or link target, a mode, and optionally
// true for a hard link. Here corvel-tts is a hard link to ./corvel and resources/current is a
// symlink to dist.
std::vector<TarEntry> good_bundle(const std::string& marker) {
    return {{"./", AE_IFDIR, "", 0755},
            {"./corvel", AE_IFREG, "#!/bin/sh\necho " + marker + "\n", 0755},
            {"./corvel-backend", AE_IFREG, "backend", 0755},
            {"./webext/", AE_IFDIR, "", 0755},
            {"./webext/quelt_webext.so", AE_IFREG, "so", 0644},
            {"./resources/dist/index.html", AE_IFREG, "<p>", 0644},
            {"./resources/runtime-deps/", AE_IFDIR, "", 0755},
            {"./resources/current", AE_IFLNK, "dist", 0777},
            {"./corvel-tts", AE_IFREG, "./corvel", 0755, true}};
}

// The names beside the bundle, itself included.
std::vector<std::string> siblings(const std::filesystem::path& dir) { return corvel::test::names_in(dir); }

// A symlink target is judged from the link's own directory: "resources/link" -> "../corvel" lands
// on "corvel" and is allowed, while "../../etc" climbs above the bundle. A hard-link target is
// judged from the bundle root, so "corvel" is allowed and "../x" is not. Empty names and empty
// link targets are refused.
TEST(ArchiveEntry, SafetyRules) {
    struct Case {
        const char* name;
        unsigned type;
        const char* link;
        bool hard;
        bool allowed;
    };
    for (auto c : std::vector<Case>{
             {"corvel", AE_IFREG, "", false, true},
             {"./webext/x.so", AE_IFREG, "", false, true},
             {"resources/", AE_IFDIR, "", false, true},
             {"./", AE_IFDIR, "", false, true},
             {"/etc/passwd", AE_IFREG, "", false, false},
             {"../outside", AE_IFREG, "", false, false},
             {"resources/../../outside", AE_IFREG, "", false, false},
             {"a/..", AE_IFDIR, "", false, false},
             {"", AE_IFREG, "", false, false},
             {"./", AE_IFREG, "", false, false},
             {"resources/dev", AE_IFCHR, "", false, false},
             {"resources/disk", AE_IFBLK, "", false, false},
             {"resources/fifo", AE_IFIFO, "", false, false},
             {"resources/sock", AE_IFSOCK, "", false, false},
             {"resources/link", AE_IFLNK, "dist/index.html", false, true},
             {"resources/link", AE_IFLNK, "../corvel", false, true},
             {"resources/link", AE_IFLNK, "../../etc", false, false},
             {"resources/link", AE_IFLNK, "/etc/passwd", false, false},
             {"link", AE_IFLNK, "a/../../x", false, false},
             {"link", AE_IFLNK, "", false, false},
             {"copy", AE_IFREG, "corvel", true, true},
             {"copy", AE_IFREG, "/etc/passwd", true, false},
             {"copy", AE_IFREG, "../x", true, false},
         }) {
        SCOPED_TRACE(std::string(c.name) + " -> " + c.link);
        // Only whether a value came back is checked here; the refusal texts are checked by the
        // install tests.
        EXPECT_EQ(check_archive_entry(c.name, c.type, c.link, c.hard).has_value(), c.allowed);
    }
}

// Each test gets a fresh temp root holding bundle/, with an old start script and an old resource
// file to detect any change.
class Install : public ::testing::Test {
protected:
    corvel::test::TempDir root;
    std::filesystem::path bundle = root.path() / "bundle";
    void SetUp() override {
        std::filesystem::create_directories(bundle / "resources");
        corvel::test::write_file(bundle / "corvel", "old");
        corvel::test::write_file(bundle / "resources" / "old.txt", "old");
    }
    void expect_old_bundle_untouched() {
        EXPECT_EQ(corvel::test::read_file(bundle / "corvel"), "old");
        EXPECT_EQ(corvel::test::read_file(bundle / "resources" / "old.txt"), "old");
        // Only "bundle" may remain in the root, so staging or backup directories must be removed
        // on both success and failure.
        EXPECT_EQ(siblings(root.path()), std::vector<std::string>{"bundle"});
    }
    // A good bundle with `bad` last, so that the good entries were already unpacked when they are met.
    void expect_refused(const std::vector<TarEntry>& bad, const std::string& error) {
        auto entries = good_bundle("new");
        entries.insert(entries.end(), bad.begin(), bad.end());
        auto installed = install_bundle(corvel::test::make_tar_gz(entries), bundle);
        ASSERT_FALSE(installed);
        EXPECT_NE(installed.error().message.find(error), std::string::npos) << installed.error().message;
        expect_old_bundle_untouched();
    }
};

TEST_F(Install, SwapsTheNewTreeInAndRemovesTheOld) {
    auto installed = install_bundle(corvel::test::make_tar_gz(good_bundle("new")), bundle);
    ASSERT_TRUE(installed) << installed.error().message;
    EXPECT_EQ(corvel::test::read_file(bundle / "corvel"), "#!/bin/sh\necho new\n");
    // The executable mode from the archive must survive unpacking.
    EXPECT_EQ(::access((bundle / "corvel").c_str(), X_OK), 0);
    // Read through the resources/current symlink, which points at dist.
    EXPECT_EQ(corvel::test::read_file(bundle / "resources/current/index.html"), "<p>");
    // The hard link must end up with the same content as its target.
    EXPECT_EQ(corvel::test::read_file(bundle / "corvel-tts"), corvel::test::read_file(bundle / "corvel"));
    // The old tree is replaced, not merged, so files absent from the archive are gone.
    EXPECT_FALSE(std::filesystem::exists(bundle / "resources" / "old.txt"));
    EXPECT_EQ(siblings(root.path()), std::vector<std::string>{"bundle"});
}

TEST_F(Install, HostileArchivesInstallNothing) {
    struct Case {
        const char* what;
        std::vector<TarEntry> bad;
        const char* error;
    };
    for (const auto& c : std::vector<Case>{
             {"absolute path", {{"/tmp/corvel-hostile", AE_IFREG, "x"}}, "has an absolute path"},
             {"dot dot", {{"../hostile", AE_IFREG, "x"}}, "climbs out"},
             {"link outside", {{"resources/out", AE_IFLNK, "../../.."}}, "points outside"},
             {"absolute link", {{"resources/out", AE_IFLNK, "/etc"}}, "points outside"},
             {"device", {{"resources/null", AE_IFCHR, ""}}, "device, FIFO or socket"},
             {"fifo", {{"resources/pipe", AE_IFIFO, ""}}, "device, FIFO or socket"},
             {"hard link outside", {{"resources/h", AE_IFREG, "/etc/passwd", 0644, true}}, "links outside"},
         }) {
        SCOPED_TRACE(c.what);
        expect_refused(c.bad, c.error);
    }
    // The absolute-path entry must not have been written anywhere, not even at its absolute
    // location.
    EXPECT_FALSE(std::filesystem::exists("/tmp/corvel-hostile"));
}

TEST_F(Install, LinkChainsThatLeadOutInstallNothing) {
    struct Case {
        const char* what;
        std::vector<TarEntry> bad;
        const char* error;
    };
    for (const auto& c : std::vector<Case>{
             // Each link alone stays inside; read through the first, the second leads above the bundle.
             {"link chain", {{"sub/sub2", AE_IFLNK, ".."}, {"esc", AE_IFLNK, "sub/sub2/.."}}, "\"esc\""},
             {"link chain, later link last",
              {{"esc", AE_IFLNK, "sub/sub2/.."}, {"sub/sub2", AE_IFLNK, ".."}},
              "\"esc\""},
             {"link chain, three deep",
              {{"a/b", AE_IFLNK, ".."}, {"c/d", AE_IFLNK, "../a/b"}, {"esc", AE_IFLNK, "c/d/../x"}},
              "\"esc\""},
             {"hard link to a link",
              {{"a/b/l", AE_IFLNK, "../.."}, {"h", AE_IFREG, "a/b/l", 0644, true}},
              "\"h\""},
             {"link loop", {{"l1", AE_IFLNK, "l2"}, {"l2", AE_IFLNK, "l1/x"}}, "points outside"},
         }) {
        SCOPED_TRACE(c.what);
        expect_refused(c.bad, c.error);
    }
}

// Takes a map from link path to target and resolves each target through the other links. Example:
// sub/sub2 -> ".." resolves from sub to the root, which is allowed. esc -> "sub/sub2/.." then
// takes one more step up from the root, so it leads out.
TEST(CheckArchiveLinks, JudgesEachLinkByWhereItLeads) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> links;
        bool allowed;
    };
    for (const auto& c : std::vector<Case>{
             {"none", {}, true},
             {"up to the top", {{"sub/sub2", ".."}}, true},
             {"through a link, still inside", {{"sub/sub2", ".."}, {"ok", "sub/sub2/resources"}}, true},
             {"a link to a link", {{"a", "b"}, {"b", "resources"}}, true},
             {"through a link, out", {{"sub/sub2", ".."}, {"esc", "sub/sub2/.."}}, false},
             {"through a link to the top, out", {{"top", "."}, {"esc", "top/.."}}, false},
             {"a link to an absolute link", {{"a", "b"}, {"b", "/etc"}}, false},
             {"a loop", {{"a", "b/x"}, {"b", "a"}}, false},
         }) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(check_archive_links(c.links).has_value(), c.allowed);
    }
}

// The link itself stays inside, but the next entry would be written through it into webext/, and
// the whole install must fail.
TEST_F(Install, WritesThroughALinkAreRefused) {
    auto entries = good_bundle("new");
    entries.push_back({"resources/escape", AE_IFLNK, "../webext"});
    entries.push_back({"resources/escape/x.so", AE_IFREG, "through the link"});
    EXPECT_FALSE(install_bundle(corvel::test::make_tar_gz(entries), bundle));
    expect_old_bundle_untouched();
}

TEST_F(Install, NotAnArchiveOrNoProgramInstallsNothing) {
    // In order: bytes that are not gzip, an empty body, an archive without the corvel program, and
    // one whose corvel is not executable.
    for (const auto& body : {corvel::test::bytes_of("not gzip at all"), std::vector<std::uint8_t>{},
                             corvel::test::make_tar_gz({{"corvel-backend", AE_IFREG, "b"}}),
                             corvel::test::make_tar_gz({{"corvel", AE_IFREG, "not executable", 0644}})}) {
        auto installed = install_bundle(body, bundle);
        ASSERT_FALSE(installed);
        expect_old_bundle_untouched();
    }
    auto truncated = corvel::test::make_tar_gz(good_bundle("new"));
    // Cutting the archive in half means the failure is met only after some entries may already be
    // unpacked.
    truncated.resize(truncated.size() / 2);
    EXPECT_FALSE(install_bundle(truncated, bundle));
    expect_old_bundle_untouched();
}

TEST_F(Install, ABundleThatIsNotWritableFailsClearly) {
    // Root ignores permission bits, so the directory beside the bundle is made immutable instead.
    const bool root_user = ::geteuid() == 0;
    const std::string lock = root_user ? "chattr +i '" + root.path().string() + "' 2>/dev/null"
                                       : "chmod 0555 '" + root.path().string() + "'";
    const std::string unlock =
        root_user ? "chattr -i '" + root.path().string() + "'" : "chmod 0755 '" + root.path().string() + "'";
    // Skips rather than fails where the file system cannot lock the directory.
    if (corvel::test::run(lock) != 0) GTEST_SKIP() << "this file system cannot make a directory read-only";
    auto installed = install_bundle(corvel::test::make_tar_gz(good_bundle("new")), bundle);
    // Unlocks before any assertion can end the test, so TempDir can still remove the root.
    corvel::test::run(unlock);
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().message.find("is not writable"), std::string::npos)
        << installed.error().message;
    expect_old_bundle_untouched();
}

}  // namespace
