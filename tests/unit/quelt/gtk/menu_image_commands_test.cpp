// The menu, image, resources and tray command tables reached through the page-call routing with no display:
// the argument readers' refusals and bounds, the menu model's commands, images, resources by page, and the
// tray commands' refusals (no tray reaches a bus here).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "components/builtin_components.hpp"
#include "components/page_menu.hpp"
#include "core/app_core.hpp"
#include "gtk/main_thread.hpp"
#include "page_command_call.hpp"

namespace {

using nlohmann::json;

using Answer = quelt::test::PageAnswer;

// Builds an AppCore with no display and routes commands to it as the page named by from, which is
// "main" unless given. made expects success and returns the new rid. ok expects success and
// returns the answer. error expects a refusal and returns its text.
struct Tables {
    std::shared_ptr<quelt::detail::AppCore> core = std::make_shared<quelt::detail::AppCore>();

    Tables() {
        // Marks the test thread as the main thread before any command is routed from it.
        quelt::detail::mark_main_thread();
        // The poster given to attach drops every function it is handed, so only work done directly
        // on this thread has any effect.
        core->main.attach([](std::function<void()>) {}, std::this_thread::get_id());
        // Two page labels, so the tests can make a resource as one page and use it as the other.
        core->labels = {"main", "mascot"};
        core->components = quelt::detail::core_components();
    }

    Answer call(const std::string& command, const json& args = json::object(),
                const std::string& from = "main") {
        return quelt::test::call_page_command(core, command, args, from);
    }

    // A failed creation is recorded by the expectation and gives rid 0, so the test carries on,
    // and later calls then get refused for that rid.
    std::uint64_t made(const std::string& command, const json& args, const std::string& from = "main") {
        auto answer = call(command, args, from);
        EXPECT_TRUE(answer.ok) << answer.value;
        return answer.ok ? answer.value["rid"].get<std::uint64_t>() : 0;
    }

    json ok(const std::string& command, const json& args, const std::string& from = "main") {
        auto answer = call(command, args, from);
        EXPECT_TRUE(answer.ok) << command << ": " << answer.value;
        return answer.value;
    }

    std::string error(const std::string& command, const json& args, const std::string& from = "main") {
        auto answer = call(command, args, from);
        EXPECT_FALSE(answer.ok) << command << " answered " << answer.value;
        // A string answer is returned as is; any other JSON is dumped so an answer of the wrong
        // shape still shows up in the comparison.
        return answer.value.is_string() ? answer.value.get<std::string>() : answer.value.dump();
    }
};

// Covers each item kind: a plain item with an accelerator, a separator, a check item, and a
// submenu whose nested item is disabled.
const json kItems = json::parse(R"([
    {"id": "open", "text": "Open", "accelerator": "Ctrl+O"},
    {"separator": true},
    {"id": "wrap", "text": "Wrap", "checked": true},
    {"id": "more", "text": "More", "items": [{"id": "deep", "text": "Deep", "enabled": false}]}
])");

TEST(MenuCommands, ANewMenuReadsBackAsItWasGiven) {
    Tables t;
    auto rid = t.made("plugin:menu|new", {{"items", kItems}});
    auto items = t.ok("plugin:menu|items", {{"rid", rid}});
    // Reading back adds "enabled": true wherever it was left out, keeps an explicit false, and
    // leaves the separator bare.
    EXPECT_EQ(items, json::parse(R"([
        {"id": "open", "text": "Open", "enabled": true, "accelerator": "Ctrl+O"},
        {"separator": true},
        {"id": "wrap", "text": "Wrap", "enabled": true, "checked": true},
        {"id": "more", "text": "More", "enabled": true,
         "items": [{"id": "deep", "text": "Deep", "enabled": false}]}])"));
    // parent selects a submenu's items. get finds a nested item by id, and an unknown id answers
    // null instead of being refused. A menu made with no items reads back as an empty array.
    EXPECT_EQ(t.ok("plugin:menu|items", {{"rid", rid}, {"parent", "more"}}).size(), 1u);
    EXPECT_EQ(t.ok("plugin:menu|get", {{"rid", rid}, {"id", "deep"}})["text"], "Deep");
    EXPECT_EQ(t.ok("plugin:menu|get", {{"rid", rid}, {"id", "none"}}), json());
    EXPECT_EQ(t.ok("plugin:menu|items", {{"rid", t.made("plugin:menu|new", json::object())}}), json::array());
}

TEST(MenuCommands, ItemsChangeByTheirId) {
    Tables t;
    auto rid = t.made("plugin:menu|new", {{"items", kItems}});
    // Setters answer null; the change shows up only through the matching getter.
    EXPECT_EQ(t.ok("plugin:menu|set_text", {{"rid", rid}, {"id", "deep"}, {"text", "Deeper"}}), json());
    EXPECT_EQ(t.ok("plugin:menu|text", {{"rid", rid}, {"id", "deep"}}), "Deeper");
    t.ok("plugin:menu|set_enabled", {{"rid", rid}, {"id", "deep"}, {"enabled", true}});
    EXPECT_EQ(t.ok("plugin:menu|is_enabled", {{"rid", rid}, {"id", "deep"}}), true);
    t.ok("plugin:menu|set_checked", {{"rid", rid}, {"id", "wrap"}, {"checked", false}});
    EXPECT_EQ(t.ok("plugin:menu|is_checked", {{"rid", rid}, {"id", "wrap"}}), false);
    // A null accelerator removes the key, so get no longer reports one for the item.
    t.ok("plugin:menu|set_accelerator", {{"rid", rid}, {"id", "open"}, {"accelerator", nullptr}});
    EXPECT_FALSE(t.ok("plugin:menu|get", {{"rid", rid}, {"id", "open"}}).contains("accelerator"));

    // append adds at the end of the top level, prepend at its start, and insert with a parent
    // places items inside that submenu at the given position.
    t.ok("plugin:menu|append", {{"rid", rid}, {"items", {{{"id", "last"}, {"text", "Last"}}}}});
    t.ok("plugin:menu|prepend", {{"rid", rid}, {"items", {{{"id", "first"}, {"text", "First"}}}}});
    t.ok("plugin:menu|insert", {{"rid", rid},
                                {"parent", "more"},
                                {"position", 0},
                                {"items", {{{"id", "inner"}, {"text", "Inner"}}}}});
    // Items without an id, such as the separator, show as "-", so the expected lists keep their
    // positions.
    auto ids = [&](const json& list) {
        std::vector<std::string> out;
        for (const auto& item : list) out.push_back(item.value("id", "-"));
        return out;
    };
    EXPECT_EQ(ids(t.ok("plugin:menu|items", {{"rid", rid}})),
              (std::vector<std::string>{"first", "open", "-", "wrap", "more", "last"}));
    EXPECT_EQ(ids(t.ok("plugin:menu|items", {{"rid", rid}, {"parent", "more"}})),
              (std::vector<std::string>{"inner", "deep"}));
    // After the prepend, position 2 of the top level holds the separator, and remove_at answers
    // with the item it took out.
    EXPECT_EQ(t.ok("plugin:menu|remove_at", {{"rid", rid}, {"position", 2}}), json({{"separator", true}}));
    // remove finds the item by id even inside a submenu.
    t.ok("plugin:menu|remove", {{"rid", rid}, {"id", "inner"}});
    EXPECT_EQ(ids(t.ok("plugin:menu|items", {{"rid", rid}})),
              (std::vector<std::string>{"first", "open", "wrap", "more", "last"}));
    EXPECT_EQ(ids(t.ok("plugin:menu|items", {{"rid", rid}, {"parent", "more"}})),
              (std::vector<std::string>{"deep"}));
}

// Each refusal names the argument by its path, including array indices into nested items, then the
// expectation, then what was found.
TEST(MenuCommands, RefusalsNameTheArgumentAndWhatWasFound) {
    Tables t;
    auto rid = t.made("plugin:menu|new", {{"items", kItems}});
    auto image = t.made("plugin:image|new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}});
    struct Case {
        std::string command;
        json args;
        std::string error;
    };
    // The menu's rid as text, so the expected messages for a wrong resource type can be built.
    const std::string r = std::to_string(rid);
    const Case cases[] = {
        {"new",
         {{"items", 3}},
         R"(invalid argument "items" of command "new": expected an array of at most 1000 menu items, found a number)"},
        {"new",
         {{"items", {{{"text", "No id"}}}}},
         R"(invalid argument "items[0].id" of command "new": expected a non-empty string of at most 1024 bytes, found nothing)"},
        {"new",
         {{"items", {{{"id", "a"}, {"text", "A"}}, {{"id", "a"}, {"text", "B"}}}}},
         R"(invalid argument "items[1].id" of command "new": expected an id no other item of the menu has, found "a")"},
        {"new",
         {{"items", {{{"id", "a"}, {"text", "A"}, {"items", {{{"id", "b"}, {"text", 7}}}}}}}},
         R"(invalid argument "items[0].items[0].text" of command "new": expected a string of at most 1024 bytes, found a number)"},
        {"new",
         {{"items", {{{"id", "a"}, {"text", "A"}, {"accelerator", "Ctrl+"}}}}},
         R"(invalid argument "items[0].accelerator" of command "new": expected modifiers and one key joined by "+" ("Ctrl+Shift+Q"), at most 64 bytes, found "Ctrl+")"},
        {"new",
         {{"items", {{{"id", "a"}, {"text", "A"}, {"accelerator", std::string(10'000'000, 'x')}}}}},
         R"(invalid argument "items[0].accelerator" of command "new": expected modifiers and one key joined by "+" ("Ctrl+Shift+Q"), at most 64 bytes, found a string of 10000000 bytes)"},
        {"new",
         {{"items", {{{"separator", false}}}}},
         R"(invalid argument "items[0].separator" of command "new": expected true or nothing, found false)"},
        {"new",
         {{"items", {{{"id", "a"}, {"text", "A"}, {"enabled", "yes"}}}}},
         R"(invalid argument "items[0].enabled" of command "new": expected a boolean or null, found a string)"},
        {"new",
         {{"items", {{{"id", "a"}, {"text", "A"}, {"icon", rid}}}}},
         R"(invalid argument "items[0].icon" of command "new": resource )" + r + " is a menu, not an image"},
        {"new",
         {{"items", {{{"id", "a"}, {"text", "A"}, {"icon", 99999}}}}},
         R"(invalid argument "items[0].icon" of command "new": resource 99999 is closed or was never made)"},
        {"new",
         {{"items", {{{"id", "a"}, {"text", "A"}, {"checked", true}, {"items", json::array()}}}}},
         R"(invalid argument "items[0].items" of command "new": expected nothing on a check item, found an array)"},
        {"popup",
         {{"rid", image}},
         R"(invalid argument "rid" of command "popup": resource )" + std::to_string(image) +
             " is an image, not a menu"},
        {"popup",
         {{"rid", rid}, {"at", {{"x", 1}}}},
         R"(invalid argument "at.y" of command "popup": expected a number, found nothing)"},
        {"text",
         {{"rid", rid}, {"id", "nope"}},
         R"(invalid argument "id" of command "text": expected the id of an item of the menu, found "nope")"},
        {"is_checked",
         {{"rid", rid}, {"id", "open"}},
         R"(invalid argument "id" of command "is_checked": expected the id of a check item, found "open")"},
        {"items",
         {{"rid", rid}, {"parent", "open"}},
         R"(invalid argument "parent" of command "items": expected the id of a submenu of the menu, found "open")"},
        {"insert",
         {{"rid", rid}, {"position", 9}, {"items", json::array()}},
         R"(invalid argument "position" of command "insert": expected a position from 0 to 4, found 9)"},
        {"append",
         {{"rid", rid}, {"items", {{{"id", "deep"}, {"text", "Again"}}}}},
         R"(invalid argument "items[0].id" of command "append": expected an id no other item of the menu has, found "deep")"},
        {"set_text",
         {{"rid", -1}, {"id", "a"}},
         R"(invalid argument "rid" of command "set_text": expected a whole number of at least 0, found -1)"},
    };
    // The shared "plugin:menu|" prefix is added here so the table lists bare command names.
    for (const auto& test : cases)
        EXPECT_EQ(t.error("plugin:menu|" + test.command, test.args), test.error) << test.command;
}

TEST(MenuCommands, AListLongerThanTheMenuTakesIsRefusedBeforeAnyItemIsRead) {
    Tables t;
    // Not one of these is an item; the length alone refuses them.
    json many = json::array();
    // The loop runs from 0 to kMaxMenuItems inclusive, one entry more than the message says fit,
    // so the array is refused by its length alone.
    for (std::size_t i = 0; i <= quelt::detail::kMaxMenuItems; ++i) many.push_back(i);
    EXPECT_EQ(
        t.error("plugin:menu|new", {{"items", many}}),
        R"(invalid argument "items" of command "new": expected an array of at most 1000 menu items in all, found an array of 1001 items where 1000 more fit)");
    // The bound holds for the whole menu, across calls and submenus.
    json full = json::array();
    // 999 items plus the "sub" submenu fill the menu to 1000 items, so appending one more inside
    // sub finds 0 places left; the bound counts every item in every submenu.
    for (std::size_t i = 0; i < 999; ++i) full.push_back({{"id", std::to_string(i)}, {"text", ""}});
    full.push_back({{"id", "sub"}, {"text", ""}, {"items", json::array()}});
    auto rid = t.made("plugin:menu|new", {{"items", full}});
    EXPECT_EQ(
        t.error("plugin:menu|append", {{"rid", rid}, {"parent", "sub"}, {"items", {1}}}),
        R"(invalid argument "items" of command "append": expected an array of at most 1000 menu items in all, found an array of 1 items where 0 more fit)");
    json nested = json::array();
    // Each round wraps the previous array as the items of a new submenu, so after 9 rounds the
    // submenus nest 9 deep, one more than the message allows.
    for (int depth = 0; depth < 9; ++depth)
        nested = json::array({{{"id", "d" + std::to_string(depth)}, {"text", ""}, {"items", nested}}});
    // Only the phrase is checked, not the whole message.
    EXPECT_NE(t.error("plugin:menu|new", {{"items", nested}}).find("expected submenus nested at most 8 deep"),
              std::string::npos);
}

TEST(MenuCommands, TheMacOnlyCommandsAnswerNullAndTheDefaultMenuHasEditing) {
    Tables t;
    // These answer null even for a rid that nothing in this test made, and with no arguments at
    // all.
    EXPECT_EQ(t.ok("plugin:menu|set_as_help_menu_for_nsapp", {{"rid", 1}}), json());
    EXPECT_EQ(t.ok("plugin:menu|set_as_windows_menu_for_nsapp", json::object()), json());
    // create_default builds a menu that already holds editing items, looked up here by the ids
    // "copy" and "paste".
    auto rid = t.made("plugin:menu|create_default", json::object());
    EXPECT_EQ(t.ok("plugin:menu|text", {{"rid", rid}, {"id", "copy"}}), "Copy");
    EXPECT_EQ(t.ok("plugin:menu|get", {{"rid", rid}, {"id", "paste"}})["accelerator"], "Ctrl+V");
}

TEST(ImageCommands, ImagesFromRgbaReadBackAndAreRefusedWhenTheyDoNotAddUp) {
    Tables t;
    // A 2 x 1 image needs 2 × 1 × 4 = 8 byte values, the length given here.
    auto rid = t.made("plugin:image|new", {{"rgba", {1, 2, 3, 4, 5, 6, 7, 8}}, {"width", 2}, {"height", 1}});
    EXPECT_EQ(t.ok("plugin:image|size", {{"rid", rid}}), json({{"width", 2}, {"height", 1}}));
    EXPECT_EQ(t.ok("plugin:image|rgba", {{"rid", rid}}), json({1, 2, 3, 4, 5, 6, 7, 8}));
    struct Case {
        std::string command;
        json args;
        std::string error;
    };
    json long_list = json::array();
    // A hundred entries that are not bytes: the refusal reports only the count, 100, so the length
    // is checked before the elements.
    for (int i = 0; i < 100; ++i) long_list.push_back("not a byte");
    // In the width and height cases rgba is empty, yet the refusal names the bad dimension, so the
    // dimension bounds are checked before the byte count.
    const Case cases[] = {
        {"new",
         {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}},
         R"(invalid argument "rgba" of command "new": expected an array of 4 numbers from 0 to 255, found an array of 3)"},
        {"new",
         {{"rgba", long_list}, {"width", 1}, {"height", 1}},
         R"(invalid argument "rgba" of command "new": expected an array of 4 numbers from 0 to 255, found an array of 100)"},
        {"new",
         {{"rgba", {1, 2, 256, 4}}, {"width", 1}, {"height", 1}},
         R"(invalid argument "rgba" of command "new": expected an array of 4 numbers from 0 to 255, found an array holding 256 at 2)"},
        {"new",
         {{"rgba", json::array()}, {"width", 0}, {"height", 1}},
         R"(invalid argument "width" of command "new": expected a whole number from 1 to 4096, found 0)"},
        {"new",
         {{"rgba", json::array()}, {"width", 1}, {"height", 5000}},
         R"(invalid argument "height" of command "new": expected a whole number from 1 to 4096, found 5000)"},
        {"from_bytes", {{"bytes", {1, 2, 3}}}, "the image is neither PNG nor JPEG"},
        {"from_bytes", {{"bytes", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0}}}, ""},
        {"from_path", {{"path", "/nonexistent/x.png"}}, R"(cannot read the image file "/nonexistent/x.png")"},
        {"size",
         {{"rid", 424242}},
         R"(invalid argument "rid" of command "size": resource 424242 is closed or was never made)"},
    };
    for (const auto& test : cases) {
        auto error = t.error("plugin:image|" + test.command, test.args);
        // A case with empty expected text checks only the "cannot decode the image" prefix, since
        // the rest of that refusal is not fixed by the test.
        if (test.error.empty())
            EXPECT_TRUE(error.starts_with("cannot decode the image")) << error;
        else
            EXPECT_EQ(error, test.error) << test.command;
    }
}

TEST(ImageCommands, APngDecodesToItsPixels) {
    Tables t;
    // A 2 x 1 PNG: one opaque red pixel and one half-transparent blue one.
    const json png = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d,
                      0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01,
                      0x08, 0x06, 0x00, 0x00, 0x00, 0xf4, 0x22, 0x7f, 0x8a, 0x00, 0x00, 0x00,
                      0x0e, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00,
                      0x42, 0x0d, 0x00, 0x0f, 0x7a, 0x03, 0x7e, 0x77, 0xe9, 0x7f, 0x97, 0x00,
                      0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    auto rid = t.made("plugin:image|from_bytes", {{"bytes", png}});
    EXPECT_EQ(t.ok("plugin:image|size", {{"rid", rid}}), json({{"width", 2}, {"height", 1}}));
    // Pixels read back row by row, four numbers each, in the same r, g, b, a layout that
    // plugin:image|new takes.
    EXPECT_EQ(t.ok("plugin:image|rgba", {{"rid", rid}}), json({255, 0, 0, 255, 0, 0, 255, 128}));
}

// A resource answers only to the page that made it. Another page is refused both when using it and
// when closing it, with the same reason.
TEST(ResourceCommands, APageClosesItsOwnResourcesOnly) {
    Tables t;
    auto menu = t.made("plugin:menu|new", json::object(), "mascot");
    const std::string m = std::to_string(menu);
    EXPECT_EQ(t.error("plugin:menu|items", {{"rid", menu}}, "main"),
              R"(invalid argument "rid" of command "items": resource )" + m + " belongs to another page");
    EXPECT_EQ(t.error("plugin:resources|close", {{"rid", menu}}, "main"),
              R"(invalid argument "rid" of command "close": resource )" + m + " belongs to another page");
    // Closing as the page that made it answers null; a second close then finds the rid closed.
    EXPECT_EQ(t.ok("plugin:resources|close", {{"rid", menu}}, "mascot"), json());
    EXPECT_EQ(t.error("plugin:resources|close", {{"rid", menu}}, "mascot"),
              R"(invalid argument "rid" of command "close": resource )" + m + " is closed or was never made");
    // With no rid the refusal comes from the argument reader, before any resource is looked up.
    EXPECT_EQ(
        t.error("plugin:resources|close", json::object()),
        R"(invalid argument "rid" of command "close": expected a whole number of at least 0, found nothing)");
}

TEST(TrayCommands, RefusalsComeBeforeAnythingIsMadeAndRidsAreTheResourceTables) {
    Tables t;
    auto menu = t.made("plugin:menu|new", json::object());
    auto image = t.made("plugin:image|new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}});
    auto foreign = t.made("plugin:menu|new", json::object(), "mascot");
    // The image is closed here, so its rid serves below as a closed resource.
    t.ok("plugin:resources|close", {{"rid", image}});
    const struct {
        std::string command;
        json args;
        std::string error;
    } cases[] = {
        {"new",
         {{"menu", image}},
         "invalid argument \"menu\" of command \"new\": resource " + std::to_string(image) +
             " is closed or was never made"},
        {"new",
         {{"icon", menu}},
         "invalid argument \"icon\" of command \"new\": resource " + std::to_string(menu) +
             " is a menu, not an image"},
        {"new",
         {{"menu", foreign}},
         "invalid argument \"menu\" of command \"new\": resource " + std::to_string(foreign) +
             " belongs to another page"},
        {"set_title",
         {{"rid", menu}, {"title", "T"}},
         "invalid argument \"rid\" of command \"set_title\": resource " + std::to_string(menu) +
             " is a menu, not a tray"},
        {"set_visible",
         {{"rid", 999}, {"visible", true}},
         "invalid argument \"rid\" of command \"set_visible\": resource 999 is closed or was never made"},
        {"set_menu",
         {{"rid", foreign}, {"menu", nullptr}},
         "invalid argument \"rid\" of command \"set_menu\": resource " + std::to_string(foreign) +
             " belongs to another page"},
        {"remove_by_id",
         {{"id", "none"}},
         R"(invalid argument "id" of command "remove_by_id": expected the id of a tray of this page, found "none")"},
        {"get_by_id", json::object(),
         R"(invalid argument "id" of command "get_by_id": expected a non-empty string of at most 1024 bytes, found nothing)"},
    };
    // Every tray call here is refused by its arguments before a tray is made; the two lines after
    // it check that nothing was taken.
    for (const auto& c : cases) EXPECT_EQ(t.error("plugin:tray|" + c.command, c.args), c.error) << c.command;
    // The menu and the image are the page's as they were: a refused call took nothing.
    EXPECT_EQ(t.ok("plugin:menu|items", {{"rid", menu}}), json::array());
    // get_by_id answers null for an unknown id, while remove_by_id refuses that id.
    EXPECT_EQ(t.ok("plugin:tray|get_by_id", {{"id", "none"}}), json());
}

TEST(TrayCommands, MacOnlyCommandsAnswerNullAndDoNothing) {
    Tables t;
    // Both commands answer null even with a rid that nothing in this test made.
    for (const char* command : {"set_icon_as_template", "set_temp_dir_path"})
        EXPECT_EQ(t.ok(std::string("plugin:tray|") + command, {{"rid", 12345}, {"asTemplate", true}}), json())
            << command;
}

}  // namespace
