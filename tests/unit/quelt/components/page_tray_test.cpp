// The readers of the tray commands' arguments, and dbusmenu's numbering of a menu tree.
#include "components/page_tray.hpp"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "quelt/tray.hpp"

namespace {

using nlohmann::json;
using quelt::detail::TrayLookups;

// Four bytes, one RGBA pixel, back both lookup images; image 1 uses them as a 1 x 1 image, while
// image 2 gives a width one over kMaxTrayIconSide, so read_tray_options refuses it by size, as the
// case for icon 2 below expects.
constexpr std::array<std::uint8_t, 4> kPixel{1, 2, 3, 4};

// Image 1 is 1 x 1, image 2 is wider than a tray takes, menu 3 is a menu; anything else is closed.
TrayLookups lookups() {
    // The menu is static, so every call to lookups() hands back the same PageMenu for rid 3; the
    // tests only check that a menu was found.
    static const auto menu = std::make_shared<quelt::detail::PageMenu>();
    // The lookups are the image resolver, then the menu resolver. Any other rid fails with the
    // resource table's own wording, which read_tray_options then prefixes with the argument and
    // command, as in the case for icon 9.
    return {
        [](std::uint64_t rid) -> quelt::Result<quelt::RgbaImage> {
            if (rid == 1) return quelt::RgbaImage{kPixel.data(), 1, 1};
            if (rid == 2) return quelt::RgbaImage{kPixel.data(), quelt::kMaxTrayIconSide + 1, 1};
            return quelt::fail("resource " + std::to_string(rid) + " is closed or was never made");
        },
        [](std::uint64_t rid) -> quelt::Result<std::shared_ptr<quelt::detail::PageMenu>> {
            if (rid == 3) return menu;
            return quelt::fail("resource " + std::to_string(rid) + " is closed or was never made");
        },
    };
}

// With an empty object, every field takes its default: no id, an empty title and tooltip, no icon
// or menu, and both visible and menuOnLeftClick true.
TEST(TrayArguments, NewTakesWhatItIsGivenAndDefaultsTheRest) {
    auto none = quelt::detail::read_tray_options(json::object(), "new", lookups());
    ASSERT_TRUE(none) << none.error().message;
    EXPECT_FALSE(none->id);
    EXPECT_EQ(none->view.title, "");
    EXPECT_EQ(none->view.tooltip, "");
    EXPECT_FALSE(none->view.icon);
    EXPECT_FALSE(none->view.menu);
    EXPECT_TRUE(none->view.visible);
    EXPECT_TRUE(none->view.menu_on_left_click);

    // iconAsTemplate and tempDirPath are accepted without error, though no field of the result is
    // checked for them here.
    auto all = quelt::detail::read_tray_options(json{{"id", "t"},
                                                     {"icon", 1},
                                                     {"menu", 3},
                                                     {"tooltip", "Tip"},
                                                     {"title", "Title"},
                                                     {"visible", false},
                                                     {"menuOnLeftClick", false},
                                                     {"iconAsTemplate", true},
                                                     {"tempDirPath", "/tmp"}},
                                                "new", lookups());
    ASSERT_TRUE(all) << all.error().message;
    EXPECT_EQ(all->id, "t");
    EXPECT_EQ(all->view.title, "Title");
    EXPECT_EQ(all->view.tooltip, "Tip");
    ASSERT_TRUE(all->view.icon);
    // Icon rid 1 is resolved through the image lookup, so the 1 x 1 image's width reaches the
    // view.
    EXPECT_EQ(all->view.icon->width, 1u);
    EXPECT_TRUE(all->view.menu);
    EXPECT_FALSE(all->view.visible);
    EXPECT_FALSE(all->view.menu_on_left_click);

    // Null is the same as absent.
    auto nulls = quelt::detail::read_tray_options(json{{"id", nullptr},
                                                       {"icon", nullptr},
                                                       {"menu", nullptr},
                                                       {"tooltip", nullptr},
                                                       {"visible", nullptr}},
                                                  "new", lookups());
    // A null id stays absent and a null visible keeps its default of true, just as when the keys
    // are missing.
    ASSERT_TRUE(nulls) << nulls.error().message;
    EXPECT_FALSE(nulls->id);
    EXPECT_TRUE(nulls->view.visible);
}

TEST(TrayArguments, BadInputGetsOneClearRefusal) {
    // One byte over kMaxTrayTextBytes, 1025 in the expected texts, which is enough to trip the
    // length check on id and title alike.
    const std::string long_text(quelt::detail::kMaxTrayTextBytes + 1, 'x');
    // Every message follows the form: invalid argument "key" of command "new", then what was
    // expected and what was found. For a failed lookup, the lookup's own text stands in place of
    // the expected and found parts.
    const struct {
        json args;
        std::string error;
    } cases[] = {
        {{{"id", ""}},
         R"(invalid argument "id" of command "new": expected a non-empty string of at most 1024 bytes, found an empty string)"},
        {{{"id", 7}},
         R"(invalid argument "id" of command "new": expected a non-empty string of at most 1024 bytes, found a number)"},
        {{{"id", long_text}},
         R"(invalid argument "id" of command "new": expected a non-empty string of at most 1024 bytes, found a string of 1025 bytes)"},
        {{{"icon", -1}},
         R"(invalid argument "icon" of command "new": expected the rid of an image or null, found -1)"},
        {{{"icon", "1"}},
         R"(invalid argument "icon" of command "new": expected the rid of an image or null, found a string)"},
        {{{"icon", 9}},
         R"(invalid argument "icon" of command "new": resource 9 is closed or was never made)"},
        {{{"icon", 2}},
         R"(invalid argument "icon" of command "new": expected an image of at most 1024 pixels on a side, found an image of 1025 × 1)"},
        {{{"menu", 1.5}},
         R"(invalid argument "menu" of command "new": expected the rid of a menu or null, found 1.5)"},
        {{{"menu", 4}},
         R"(invalid argument "menu" of command "new": resource 4 is closed or was never made)"},
        {{{"tooltip", false}},
         R"(invalid argument "tooltip" of command "new": expected a string of at most 1024 bytes or null, found a boolean)"},
        {{{"title", long_text}},
         R"(invalid argument "title" of command "new": expected a string of at most 1024 bytes or null, found a string of 1025 bytes)"},
        {{{"visible", "yes"}},
         R"(invalid argument "visible" of command "new": expected a boolean or null, found a string)"},
        {{{"menuOnLeftClick", 1}},
         R"(invalid argument "menuOnLeftClick" of command "new": expected a boolean or null, found a number)"},
        // The first bad value is the one named; the rest is not read.
        {{{"icon", 9}, {"title", 5}},
         R"(invalid argument "icon" of command "new": resource 9 is closed or was never made)"},
    };
    // Each case must be refused with exactly its text; the arguments are dumped on failure so the
    // failing case can be told apart.
    for (const auto& c : cases) {
        auto read = quelt::detail::read_tray_options(c.args, "new", lookups());
        ASSERT_FALSE(read) << c.args.dump();
        EXPECT_EQ(read.error().message, c.error) << c.args.dump();
    }
}

// read_tray_id requires the id, unlike "new", where an absent id is allowed; a missing one is
// reported as found nothing.
TEST(TrayArguments, IdsAreRequiredWhereTheyNameATray) {
    EXPECT_EQ(quelt::detail::read_tray_id(json{{"id", "a"}}, "get_by_id"), "a");
    auto missing = quelt::detail::read_tray_id(json::object(), "remove_by_id");
    ASSERT_FALSE(missing);
    EXPECT_EQ(
        missing.error().message,
        R"(invalid argument "id" of command "remove_by_id": expected a non-empty string of at most 1024 bytes, found nothing)");
}

TEST(TrayButtons, NamedByTheMouseButtonThePanelStandsFor) {
    EXPECT_EQ(quelt::detail::tray_button_name(quelt::detail::TrayButton::left), "left");
    EXPECT_EQ(quelt::detail::tray_button_name(quelt::detail::TrayButton::middle), "middle");
    EXPECT_EQ(quelt::detail::tray_button_name(quelt::detail::TrayButton::right), "right");
}

// Items are numbered depth-first from 1, with 0 for the root. Here a=1, separator=2, b=3, c=4,
// d=5, e=6, f=7, so c and d have parent 3 (b), e has parent 5 (d), and the top-level items have
// parent 0.
TEST(TrayMenuNumbers, DepthFirstEachItemBeforeItsSubmenu) {
    using quelt::detail::PageMenuItem;
    auto item = [](std::string id, std::optional<std::vector<PageMenuItem>> items = std::nullopt) {
        PageMenuItem out;
        out.id = std::move(id);
        out.items = std::move(items);
        return out;
    };
    // A separator has an empty id and still takes a number, 2, and an entry in the flat list.
    PageMenuItem separator;
    separator.separator = true;
    const std::vector<PageMenuItem> menu{item("a"), separator,
                                         item("b", std::vector{item("c"), item("d", std::vector{item("e")})}),
                                         item("f")};
    auto numbered = quelt::detail::number_menu_items(menu);
    // The seven entries are four top-level items (a, separator, b, f), b's two children c and d,
    // and d's child e.
    ASSERT_EQ(numbered.size(), 7u);
    const std::vector<std::pair<std::string, std::int32_t>> expected{{"a", 0}, {"", 0},  {"b", 0}, {"c", 3},
                                                                     {"d", 3}, {"e", 5}, {"f", 0}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(numbered[i].item->id, expected[i].first) << i;
        EXPECT_EQ(numbered[i].parent, expected[i].second) << i;
    }
    EXPECT_TRUE(numbered[1].item->separator);
    // An empty menu gives an empty list.
    EXPECT_TRUE(quelt::detail::number_menu_items({}).empty());
}

}  // namespace
