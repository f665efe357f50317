/*
 * Tests the functions that locate the running executable and the app's data, cache and runtime
 * directories, using the real process environment. ScopedEnv sets or unsets one variable for a
 * scope, so each case sees only its own XDG and HOME values. passwd_home predicts the last
 * fallback from the user database. The RuntimeDirFallback fixture unsets XDG_RUNTIME_DIR, builds
 * an identifier unique to this process and test, and removes the expected directory afterwards.
 */
#include "quelt/paths.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "process_test_support.hpp"
#include "scoped_env.hpp"

namespace quelt {
namespace {

using corvel::test::ScopedEnv;

// This is the home recorded for the real user id, which the lookups must reach when HOME is empty
// or unset.
std::filesystem::path passwd_home() { return ::getpwuid(::getuid())->pw_dir; }

TEST(Paths, ExecutablePathAndDirectoryNameTheRunningProgram) {
    auto path = executable_path();
    ASSERT_TRUE(path);
    // Both sides are canonicalised, so a relative or symlinked path to the test program still
    // compares equal.
    EXPECT_EQ(std::filesystem::canonical(*path), std::filesystem::canonical(CORVEL_TEST_PROGRAM));
    auto dir = executable_dir();
    ASSERT_TRUE(dir);
    EXPECT_EQ(*dir, path->parent_path());
}

// Precedence: an absolute XDG_DATA_HOME is used as is. An empty or relative one is ignored in
// favour of HOME/.local/share. An empty or unset HOME falls through to the user database.
TEST(Paths, AppDataDirFollowsXdgDataHomeThenHomeThenTheUserDatabase) {
    struct Case {
        std::optional<std::string> xdg_data_home, home;
        std::filesystem::path expected;
    };
    const Case cases[] = {
        {"/data/home", "/home/someone", "/data/home/com.corvel"},
        {std::nullopt, "/home/someone", "/home/someone/.local/share/com.corvel"},
        {"", "/home/someone", "/home/someone/.local/share/com.corvel"},
        {"relative/dir", "/home/someone", "/home/someone/.local/share/com.corvel"},
        {std::nullopt, "", passwd_home() / ".local/share/com.corvel"},
        {std::nullopt, std::nullopt, passwd_home() / ".local/share/com.corvel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.string());
        // Declared inside the loop, both ScopedEnv objects restore their variables at the end of
        // each case, so no case sees another's values.
        ScopedEnv data("XDG_DATA_HOME", c.xdg_data_home);
        ScopedEnv home("HOME", c.home);
        auto dir = app_data_dir("com.corvel");
        ASSERT_TRUE(dir) << dir.error().message;
        EXPECT_EQ(*dir, c.expected);
    }
}

// The same precedence applies with ~/.cache as the default.
TEST(Paths, AppCacheDirFollowsXdgCacheHomeThenHome) {
    struct Case {
        std::optional<std::string> xdg_cache_home, home;
        std::filesystem::path expected;
    };
    const Case cases[] = {
        {"/cache/home", "/home/someone", "/cache/home/com.corvel"},
        {std::nullopt, "/home/someone", "/home/someone/.cache/com.corvel"},
        {"relative/dir", "/home/someone", "/home/someone/.cache/com.corvel"},
        {std::nullopt, std::nullopt, passwd_home() / ".cache/com.corvel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.string());
        ScopedEnv cache("XDG_CACHE_HOME", c.xdg_cache_home);
        ScopedEnv home("HOME", c.home);
        auto dir = app_cache_dir("com.corvel");
        ASSERT_TRUE(dir) << dir.error().message;
        EXPECT_EQ(*dir, c.expected);
    }
}

TEST(Paths, RuntimeDirIsXdgRuntimeDirWhenSet) {
    ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/1234");
    EXPECT_EQ(runtime_dir("com.corvel").value(), "/run/user/1234");
}

class RuntimeDirFallback : public ::testing::Test {
protected:
    void SetUp() override {
        // The pid and test name keep concurrent runs and separate tests from sharing one fallback
        // directory.
        identifier = "quelt-test-" + std::to_string(::getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The fallback is expected at /tmp/<identifier>-<effective uid>.
        expected = "/tmp/" + identifier + "-" + std::to_string(::geteuid());
    }
    void TearDown() override {
        // Errors are ignored because a failed test may have left nothing, a directory, or a
        // symbolic link behind.
        std::error_code ignored;
        std::filesystem::remove_all(expected, ignored);
        std::filesystem::remove(expected, ignored);
    }
    // With XDG_RUNTIME_DIR unset, runtime_dir must take the /tmp fallback in every test of this
    // fixture.
    ScopedEnv runtime{"XDG_RUNTIME_DIR", std::nullopt};
    std::string identifier;
    std::filesystem::path expected;
};

TEST_F(RuntimeDirFallback, CreatesAPrivateDirectoryOwnedByThisUser) {
    auto dir = runtime_dir(identifier);
    ASSERT_TRUE(dir) << dir.error().message;
    EXPECT_EQ(*dir, expected);
    struct stat info {};
    // lstat does not follow links, and masking with 07777 keeps the setuid, setgid and sticky
    // bits. Together they require a real directory with mode exactly 0700, owned by the effective
    // user.
    ASSERT_EQ(::lstat(expected.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());
    // A second call accepts the directory it made.
    EXPECT_EQ(runtime_dir(identifier).value(), expected);
}

TEST_F(RuntimeDirFallback, RefusesADirectoryOthersCanEnter) {
    // mkdir's mode is reduced by the umask, so chmod then sets 0755 exactly. The error must quote
    // that mode in octal.
    ASSERT_EQ(::mkdir(expected.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(expected.c_str(), 0755), 0);
    auto dir = runtime_dir(identifier);
    ASSERT_FALSE(dir);
    EXPECT_NE(dir.error().message.find("mode 755"), std::string::npos) << dir.error().message;
}

TEST_F(RuntimeDirFallback, RefusesASymbolicLink) {
    corvel::test::TempDir target;
    ASSERT_EQ(::chmod(target.path().c_str(), 0700), 0);
    // The link points to a private directory of this user, yet it is still refused, so the check
    // looks at the link itself.
    std::filesystem::create_directory_symlink(target.path(), expected);
    auto dir = runtime_dir(identifier);
    ASSERT_FALSE(dir);
    EXPECT_NE(dir.error().message.find("not a directory"), std::string::npos) << dir.error().message;
}

TEST_F(RuntimeDirFallback, RefusesADirectoryOfAnotherUser) {
    // Only root can hand a directory to another user id; the error must name the owning uid.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a directory away";
    ASSERT_EQ(::mkdir(expected.c_str(), 0700), 0);
    ASSERT_EQ(::chown(expected.c_str(), 65534, 65534), 0);
    auto dir = runtime_dir(identifier);
    ASSERT_FALSE(dir);
    EXPECT_NE(dir.error().message.find("belongs to user 65534"), std::string::npos) << dir.error().message;
}

}  // namespace
}  // namespace quelt
