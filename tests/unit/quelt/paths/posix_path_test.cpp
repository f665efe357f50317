/*
 * Tests the string functions of posix_path, which compute POSIX path results from text alone:
 * normalize, join, resolve, dirname, basename with an optional suffix, extname, is_absolute and
 * climbs_out.
 */
#include "paths/posix_path.hpp"

#include <gtest/gtest.h>

namespace pp = quelt::posix_path;

TEST(PosixPath, Normalize) {
    // Repeated slashes and "." segments go, and ".." cancels the name before it. Leading ".."
    // segments stay on a relative path but vanish at the root. A trailing slash is dropped, and an
    // empty result becomes ".". "..." is an ordinary name, and non-ASCII bytes pass through
    // unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"", "."},
        {".", "."},
        {"./", "."},
        {"/", "/"},
        {"//", "/"},
        {"/a//b/./c/", "/a/b/c"},
        {"a/b/../c", "a/c"},
        {"a/..", "."},
        {"a/../..", ".."},
        {"../a/../../b", "../../b"},
        {"/..", "/"},
        {"/../a/..//b", "/b"},
        {"a/./b/.", "a/b"},
        {"...", "..."},
        {"a/.../b", "a/.../b"},
        {"name with space/ü", "name with space/ü"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(pp::normalize(in), out) << '"' << in << '"';
}

TEST(PosixPath, JoinGluesEverySegmentAndNormalises) {
    using V = std::vector<std::string>;
    // Every segment is glued on with a slash and the result normalised. Empty segments vanish, and
    // an absolute segment is appended rather than restarting the path, unlike resolve.
    const std::pair<V, const char*> cases[] = {
        {{}, "."},
        {{""}, "."},
        {{"a", "b", "c"}, "a/b/c"},
        {{"/a", "b/", "../c"}, "/a/c"},
        {{"a", "/b"}, "a/b"},  // a later absolute segment does not restart the path
        {{"", "a", "", "b"}, "a/b"},
        {{"a", ".."}, "."},
        {{"..", "..", "x"}, "../../x"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(pp::join(in), out) << testing::PrintToString(in);
}

TEST(PosixPath, ResolveStopsAtTheLastAbsoluteSegmentElseUsesTheWorkingDirectory) {
    using V = std::vector<std::string>;
    // Segments are taken up to the last absolute one, with "/work/dir" used when there is none.
    // Climbing above the root stops at "/", and empty segments are ignored.
    const std::pair<V, const char*> cases[] = {
        {{}, "/work/dir"},      {{"a"}, "/work/dir/a"},          {{"/x", "y", "/z", "w"}, "/z/w"},
        {{"/x", "../.."}, "/"}, {{"..", "..", "..", ".."}, "/"}, {{"", "a/", ""}, "/work/dir/a"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(pp::resolve(in, "/work/dir"), out) << testing::PrintToString(in);
}

TEST(PosixPath, DirnameBasenameExtname) {
    struct Case {
        const char* path;
        const char* dirname;
        const char* basename;
        const char* extname;
    };
    // Trailing and repeated slashes are ignored when splitting. extname runs from the last dot of
    // the basename. It is empty when that dot is the first character (".bashrc") or the name is
    // "..", and it is "." when the dot ends the name.
    const Case cases[] = {
        {"", ".", "", ""},
        {"/", "/", "", ""},
        {"a", ".", "a", ""},
        {"/a", "/", "a", ""},
        {"//a", "/", "a", ""},
        {"/a/b", "/a", "b", ""},
        {"a/b/", "a", "b", ""},
        {"a//b", "a", "b", ""},
        {"/a/b.txt", "/a", "b.txt", ".txt"},
        {"/a/b.tar.gz", "/a", "b.tar.gz", ".gz"},
        {"/a/.bashrc", "/a", ".bashrc", ""},
        {"/a/.b.c", "/a", ".b.c", ".c"},
        {"a.", ".", "a.", "."},
        {"..", ".", "..", ""},
        {"/dir.d/file", "/dir.d", "file", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(pp::dirname(c.path), c.dirname);
        EXPECT_EQ(pp::basename(c.path), c.basename);
        EXPECT_EQ(pp::extname(c.path), c.extname);
    }
}

TEST(PosixPath, BasenameCutsASuffixUnlessItIsTheWholeName) {
    // The suffix is cut as plain text, so "txt" leaves "b.". Nothing is cut when the suffix is the
    // whole name or does not end it.
    EXPECT_EQ(pp::basename("/a/b.txt", ".txt"), "b");
    EXPECT_EQ(pp::basename("/a/b.txt", "txt"), "b.");
    EXPECT_EQ(pp::basename("/a/.txt", ".txt"), ".txt");
    EXPECT_EQ(pp::basename("/a/b.txt", ".md"), "b.txt");
}

TEST(PosixPath, IsAbsoluteAndClimbsOut) {
    EXPECT_TRUE(pp::is_absolute("/"));
    EXPECT_TRUE(pp::is_absolute("/a"));
    EXPECT_FALSE(pp::is_absolute(""));
    EXPECT_FALSE(pp::is_absolute("a/b"));
    EXPECT_FALSE(pp::is_absolute("./a"));
    // Only a first segment of exactly ".." counts: a ".." after a name or a name merely starting
    // with dots does not.
    EXPECT_TRUE(pp::climbs_out(".."));
    EXPECT_TRUE(pp::climbs_out("../a"));
    EXPECT_FALSE(pp::climbs_out("a/.."));
    EXPECT_FALSE(pp::climbs_out("..a"));
    EXPECT_FALSE(pp::climbs_out("."));
}
