#include "process/drm_render_node.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace quelt {
namespace {

using corvel::test::TempDir;

// The lowest-numbered render node wins, by number rather than by name; other device files and names that
// only look like nodes are passed over; with no node at all the first node's name comes back.
TEST(DrmRenderNode, NamesTheLowestNumberedNode) {
    struct Case {
        const char* what;
        std::vector<std::string> entries;
        std::string expected;
    };
    const Case cases[] = {
        {"one GPU", {"card0", "renderD128", "by-path"}, "renderD128"},
        {"two GPUs listed in reverse", {"renderD129", "card1", "renderD128", "card0"}, "renderD128"},
        {"numbers, not names", {"renderD1000", "renderD130"}, "renderD130"},
        {"look-alikes",
         {"renderD", "renderDx", "renderD12a", "renderD-1", "xrenderD5", "renderD131"},
         "renderD131"},
        {"no node", {"card0"}, "renderD128"},
        {"empty", {}, "renderD128"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        for (const auto& entry : c.entries) std::ofstream(dir.path() / entry).put('\n');
        EXPECT_EQ(drm_render_node(dir.path()), (dir.path() / c.expected).string());
    }
}

TEST(DrmRenderNode, AMissingDirectoryGivesTheFirstNodesName) {
    TempDir dir;
    EXPECT_EQ(drm_render_node(dir.path() / "dri"), (dir.path() / "dri" / "renderD128").string());
}

}  // namespace
}  // namespace quelt
