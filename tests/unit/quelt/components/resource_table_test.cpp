// The resource table: ids, ownership by web view, close, foreign and closed ids, release of a page's
// resources when it navigates away or its window closes, and the resources of one kind.
#include "components/resource_table.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "components/page_image.hpp"
#include "components/page_menu.hpp"

namespace {

using quelt::detail::PageImage;
using quelt::detail::PageMenu;
using quelt::detail::ResourceTable;

// Each call builds a new 1 x 1 owning image from four bytes, so every add gets its own PageImage.
std::shared_ptr<PageImage> image() {
    return std::make_shared<PageImage>(quelt::RgbaImage::owning({1, 2, 3, 4}, 1, 1));
}

// Ids are never 0 and grow in the order resources are made, across all pages.
TEST(ResourceTable, IdsAreNewAndEachBelongsToTheWebViewThatMadeIt) {
    ResourceTable table;
    auto a = table.add("main", std::make_shared<PageMenu>());
    auto b = table.add("main", image());
    auto c = table.add("mascot", std::make_shared<PageMenu>());
    ASSERT_TRUE(a && b && c);
    EXPECT_NE(*a, 0u);
    EXPECT_LT(*a, *b);
    EXPECT_LT(*b, *c);
    // get_as checks both the owner and the kind; the third argument names the wanted kind for the
    // error text.
    EXPECT_TRUE(table.get_as<PageMenu>(*a, "main", "a menu"));
    EXPECT_TRUE(table.get_as<PageImage>(*b, "main", "an image"));

    struct Case {
        std::uint64_t rid;
        const char* from;
        std::string error;
    };
    // A foreign owner is told the resource belongs to another page; an unknown rid and rid 0 both
    // read as closed or never made.
    const Case cases[] = {
        {*c, "main", "resource " + std::to_string(*c) + " belongs to another page"},
        {*a, "mascot", "resource " + std::to_string(*a) + " belongs to another page"},
        {999, "main", "resource 999 is closed or was never made"},
        {0, "main", "resource 0 is closed or was never made"},
    };
    for (const auto& test : cases) {
        auto got = table.get(test.rid, test.from);
        ASSERT_FALSE(got) << test.rid;
        EXPECT_EQ(got.error().message, test.error);
    }
    // With the right owner but the wrong kind, the message names the kind the resource is and the
    // kind that was wanted.
    auto wrong = table.get_as<PageMenu>(*b, "main", "a menu");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message, "resource " + std::to_string(*b) + " is an image, not a menu");
}

TEST(ResourceTable, CloseReleasesOneAndOnlyItsOwnerMayCloseIt) {
    ResourceTable table;
    auto menu = std::make_shared<PageMenu>();
    // Once menu is moved into the table, the table holds the only strong reference, so the weak
    // pointer's expiry shows exactly when close drops it.
    std::weak_ptr<PageMenu> watch = menu;
    auto rid = *table.add("main", std::move(menu));
    auto foreign = table.close(rid, "assistant");
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error().message, "resource " + std::to_string(rid) + " belongs to another page");
    // A refused close leaves the resource alive.
    EXPECT_FALSE(watch.expired());
    EXPECT_TRUE(table.close(rid, "main"));
    EXPECT_TRUE(watch.expired());
    auto again = table.close(rid, "main");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "resource " + std::to_string(rid) + " is closed or was never made");
    // An id is never given again.
    EXPECT_GT(*table.add("main", image()), rid);
}

// release_owner returns what it took (three menus here) and leaves the mascot's image untouched;
// an owner with nothing gives an empty list.
TEST(ResourceTable, ReleasingAWebViewTakesAllItsResourcesAndNoOtherOnes) {
    ResourceTable table;
    auto kept = *table.add("mascot", image());
    std::vector<std::uint64_t> gone;
    for (int i = 0; i < 3; ++i) gone.push_back(*table.add("main", std::make_shared<PageMenu>()));
    auto released = table.release_owner("main");
    EXPECT_EQ(released.size(), 3u);
    EXPECT_EQ(table.count("main"), 0u);
    for (auto rid : gone) EXPECT_FALSE(table.get(rid, "main"));
    EXPECT_TRUE(table.get(kept, "mascot"));
    EXPECT_TRUE(table.release_owner("nobody").empty());
}

// The limit, 4096 per the message, counts per web view: mascot can still add, and closing one of
// main's resources frees room for one more.
TEST(ResourceTable, APageThatHoldsTooManyIsRefusedUntilItClosesSome) {
    ResourceTable table;
    std::uint64_t first = 0;
    for (std::size_t i = 0; i < quelt::detail::kMaxResourcesPerWebview; ++i) {
        auto rid = table.add("main", image());
        ASSERT_TRUE(rid);
        if (i == 0) first = *rid;
    }
    auto refused = table.add("main", image());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "this page holds 4096 resources already; close some first");
    EXPECT_TRUE(table.add("mascot", image()));
    ASSERT_TRUE(table.close(first, "main"));
    EXPECT_TRUE(table.add("main", image()));
}

// all_of picks resources by type in the order they were made, across all pages or only the named
// one's; released ones drop out.
TEST(ResourceTable, AllOfAKindInTheOrderMadeOfEveryPageOrOne) {
    ResourceTable table;
    auto first = std::make_shared<PageMenu>();
    auto second = std::make_shared<PageMenu>();
    ASSERT_TRUE(table.add("main", first));
    ASSERT_TRUE(table.add("main", image()));
    ASSERT_TRUE(table.add("mascot", second));
    EXPECT_EQ(table.all_of<PageMenu>(), (std::vector<std::shared_ptr<PageMenu>>{first, second}));
    EXPECT_EQ(table.all_of<PageMenu>("mascot"), (std::vector<std::shared_ptr<PageMenu>>{second}));
    EXPECT_EQ(table.all_of<PageImage>("main").size(), 1u);
    EXPECT_TRUE(table.all_of<PageImage>("assistant").empty());
    (void)table.release_owner("main");
    EXPECT_EQ(table.all_of<PageMenu>(), (std::vector<std::shared_ptr<PageMenu>>{second}));
}

}  // namespace
