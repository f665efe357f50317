// The notifications pages have showing: ids by page, replacement, cancel of one's own only, the server's
// signals, bounds, and release with the page.
#include "components/page_notifications.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using quelt::detail::kMaxActiveNotices;
using quelt::detail::PageNotifications;

std::vector<std::int32_t> ids_of(const PageNotifications& pages, const std::string& webview) {
    std::vector<std::int32_t> ids;
    for (const auto& notice : pages.active(webview)) ids.push_back(notice.id);
    return ids;
}

// Shows one notification of `webview` under the server's id `server_id`; answers the page's id.
std::int32_t show(PageNotifications& pages, const std::string& webview, std::uint32_t server_id,
                  std::optional<std::int32_t> id = std::nullopt) {
    auto slot = pages.begin(webview, id);
    EXPECT_TRUE(slot) << slot.error().message;
    EXPECT_TRUE(pages.shown(slot->serial, server_id, "t" + std::to_string(server_id), "b"));
    return slot->id;
}

TEST(PageNotifications, IdsArePerPageAndOnlyThePageSeesAndCancelsItsOwn) {
    PageNotifications pages;
    EXPECT_EQ(show(pages, "main", 11), 1);
    EXPECT_EQ(show(pages, "main", 12), 2);
    EXPECT_EQ(show(pages, "main", 13, 7), 7);
    EXPECT_EQ(show(pages, "other", 14), 1);  // its own namespace
    EXPECT_EQ(ids_of(pages, "main"), (std::vector<std::int32_t>{1, 2, 7}));
    EXPECT_EQ(pages.active("main")[2].title, "t13");

    // "other" names main's ids: it closes only its own id 1, never main's.
    const std::int32_t theirs[] = {1, 2, 7};
    EXPECT_EQ(pages.take("other", theirs), std::vector<std::uint32_t>{14});
    EXPECT_EQ(ids_of(pages, "main"), (std::vector<std::int32_t>{1, 2, 7}));
    const std::int32_t mine[] = {2, 99, 2};
    EXPECT_EQ(pages.take("main", mine), std::vector<std::uint32_t>{12});
    EXPECT_EQ(ids_of(pages, "main"), (std::vector<std::int32_t>{1, 7}));
    EXPECT_EQ(show(pages, "main", 15), 2);  // the lowest free id again
    EXPECT_EQ(pages.owner_of(15)->webview, "main");
    EXPECT_FALSE(pages.owner_of(12));
}

TEST(PageNotifications, TheServersSignalsAndAReplacement) {
    PageNotifications pages;
    show(pages, "main", 21, 5);
    auto again = pages.begin("main", 5);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->replaces, 21u);
    EXPECT_EQ(ids_of(pages, "main"), std::vector<std::int32_t>{5});  // still showing the old one meanwhile
    EXPECT_TRUE(pages.shown(again->serial, 21, "new", "b"));
    EXPECT_EQ(pages.active("main")[0].title, "new");
    EXPECT_EQ(pages.owner_of(21)->id, 5);

    pages.closed(21);  // dismissed on the desktop
    EXPECT_TRUE(pages.active("main").empty());
    EXPECT_FALSE(pages.owner_of(21));
    pages.closed(21);  // and again, or one that is not ours: nothing
}

TEST(PageNotifications, AFailedOrOvertakenShowLeavesNothingBehind) {
    PageNotifications pages;
    auto failed = pages.begin("main", std::nullopt);
    ASSERT_TRUE(failed);
    pages.failed(failed->serial);
    EXPECT_TRUE(pages.active("main").empty());
    EXPECT_EQ(pages.begin("main", std::nullopt)->id, 1);  // free again

    // Cancelled while the server had not answered yet: the server's answer is then unwanted.
    PageNotifications other;
    auto pending = other.begin("main", 3);
    const std::int32_t three[] = {3};
    EXPECT_TRUE(other.take("main", three).empty());
    EXPECT_FALSE(other.shown(pending->serial, 31, "t", "b"));
    EXPECT_TRUE(other.active("main").empty());

    // The page left while its notification was on its way.
    auto leaving = other.begin("main", std::nullopt);
    EXPECT_TRUE(other.release_owner("main").empty());
    EXPECT_FALSE(other.shown(leaving->serial, 32, "t", "b"));
}

TEST(PageNotifications, BoundedAndReleasedWithThePage) {
    PageNotifications pages;
    for (std::uint32_t i = 0; i < kMaxActiveNotices; ++i) show(pages, "main", 1000 + i);
    auto refused = pages.begin("main", std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "this page shows 256 notifications already; cancel some first");
    EXPECT_TRUE(pages.begin("main", 3));  // a replacement takes no room
    EXPECT_TRUE(pages.begin("other", std::nullopt));
    ASSERT_TRUE(pages.add_listener("main"));
    EXPECT_TRUE(pages.listens("main"));
    EXPECT_FALSE(pages.listens("other"));

    auto released = pages.release_owner("main");
    EXPECT_EQ(released.size(), kMaxActiveNotices);
    EXPECT_TRUE(pages.active("main").empty());
    EXPECT_FALSE(pages.listens("main"));
    EXPECT_FALSE(pages.owner_of(1000));
    EXPECT_EQ(show(pages, "main", 5000), 1);
}

TEST(PageNotifications, ListenersAreBoundedAndNeverZero) {
    PageNotifications pages;
    std::uint64_t last = 0;
    for (std::size_t i = 0; i < quelt::detail::kMaxNoticeListeners; ++i) {
        auto id = pages.add_listener("main");
        ASSERT_TRUE(id);
        EXPECT_GT(*id, last);
        last = *id;
    }
    auto refused = pages.add_listener("main");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "this page has 64 notification listeners already");
}

}  // namespace
