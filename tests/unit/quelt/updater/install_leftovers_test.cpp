#include "updater/install_leftovers.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "temp_dir.hpp"
#include "updater_support.hpp"

namespace {

namespace fs = std::filesystem;
using corvel::test::names_in;
using quelt::updater::is_staging_name;
using quelt::updater::remove_install_leftovers;

TEST(InstallLeftovers, StagingNamesMatchTheTemplateExactly) {
    struct Case {
        const char* name;
        bool matches;
    };
    for (auto c : std::vector<Case>{
             {".bundle.update-Ab3xZ9", true},
             {".bundle.update-000000", true},
             {".bundle.update-Ab3xZ", false},    // one letter short
             {".bundle.update-Ab3xZ99", false},  // one too many
             {".bundle.update-XXXXX_", false},   // not a letter or digit
             {".bundle.update-Ab3x.9", false},
             {".bundle.update-Ab3x/9", false},
             {"bundle.update-Ab3xZ9", false},  // no leading dot
             {"..bundle.update-Ab3xZ9", false},
             {".bundle2.update-Ab3xZ9", false},  // another bundle's
             {".bundle.updates-Ab3xZ", false},
             {".bundle.update-Ab3xZ9 ", false},
             {".bundle.update-\xc3\xa9\xc3\xa9\xc3\xa9", false},
             {"bundle", false},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_staging_name(c.name, "bundle"), c.matches);
    }
    EXPECT_EQ(quelt::updater::staging_name_template("bundle"), ".bundle.update-XXXXXX");
}

class Leftovers : public ::testing::Test {
protected:
    corvel::test::TempDir root;
    fs::path bundle = root.path() / "bundle";
    fs::path outside = root.path() / "outside";
    void SetUp() override {
        fs::create_directories(bundle / "resources");
        corvel::test::write_file(bundle / "corvel", "running");
        fs::create_directories(outside);
        corvel::test::write_file(outside / "keep.txt", "keep");
    }
    // A staging tree as an interrupted install leaves it: files, a nested directory, and links inside
    // (to a file of its own, and out to a directory that must survive).
    fs::path leftover(const std::string& name) {
        const auto dir = root.path() / name;
        fs::create_directories(dir / "resources" / "dist");
        corvel::test::write_file(dir / "corvel", "old");
        corvel::test::write_file(dir / "resources" / "dist" / "index.html", "<p>");
        fs::create_symlink("dist/index.html", dir / "resources" / "current");
        fs::create_directory_symlink(outside, dir / "resources" / "out");
        return dir;
    }
};

TEST_F(Leftovers, RemovesOnlyThisUsersStagingDirectoriesAndFollowsNothing) {
    leftover(".bundle.update-aB3dE6");
    leftover(".bundle.update-ZZZZZZ");
    // Matching names that are not directories: a link to a directory, a link to nothing, a file.
    fs::create_directory_symlink(outside, root.path() / ".bundle.update-link01");
    fs::create_symlink("missing", root.path() / ".bundle.update-link02");
    corvel::test::write_file(root.path() / ".bundle.update-file01", "a file");
    // Near misses of the name.
    leftover(".bundle.update-aB3dE");
    leftover(".other.update-aB3dE6");
    leftover("bundle.update-aB3dE6");

    auto swept = remove_install_leftovers(bundle);
    ASSERT_TRUE(swept) << swept.error().message;
    EXPECT_EQ(swept->removed, 2u);
    EXPECT_EQ(swept->kept, 3u);
    EXPECT_EQ(
        names_in(root.path()),
        (std::vector<std::string>{".bundle.update-aB3dE", ".bundle.update-file01", ".bundle.update-link01",
                                  ".bundle.update-link02", ".other.update-aB3dE6", "bundle",
                                  "bundle.update-aB3dE6", "outside"}));
    EXPECT_EQ(corvel::test::read_file(outside / "keep.txt"), "keep");
    EXPECT_EQ(corvel::test::read_file(bundle / "corvel"), "running");
    EXPECT_EQ(corvel::test::read_file(root.path() / ".bundle.update-file01"), "a file");
}

TEST_F(Leftovers, AnotherUsersDirectoryIsLeftAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a directory to another user";
    const auto foreign = leftover(".bundle.update-f0r31g");
    ASSERT_EQ(::lchown(foreign.c_str(), 4242, 4242), 0);
    auto swept = remove_install_leftovers(bundle);
    ASSERT_TRUE(swept) << swept.error().message;
    EXPECT_EQ(swept->removed, 0u);
    EXPECT_EQ(swept->kept, 1u);
    EXPECT_TRUE(fs::exists(foreign / "resources" / "dist" / "index.html"));
}

TEST_F(Leftovers, TheRunningBundleIsNeverRemovedWhateverItsName) {
    // A bundle reached through a link whose target has a staging name of the link's: the sweep works from
    // the real directory, so the target is the bundle and its own staging names are another pattern.
    const auto real = root.path() / ".app.update-Real01";
    fs::create_directories(real);
    corvel::test::write_file(real / "corvel", "running");
    fs::create_directory_symlink(real, root.path() / "app");
    leftover("..app.update-Real01.update-abc123");
    auto swept = remove_install_leftovers(root.path() / "app");
    ASSERT_TRUE(swept) << swept.error().message;
    EXPECT_EQ(swept->removed, 1u);
    EXPECT_EQ(corvel::test::read_file(real / "corvel"), "running");
}

TEST_F(Leftovers, NothingToDoAndAMissingBundle) {
    auto swept = remove_install_leftovers(bundle);
    ASSERT_TRUE(swept) << swept.error().message;
    EXPECT_EQ(swept->removed + swept->kept, 0u);
    auto missing = remove_install_leftovers(root.path() / "nowhere");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message.find("cannot be found"), std::string::npos) << missing.error().message;
}

}  // namespace
