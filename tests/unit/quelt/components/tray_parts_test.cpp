/*
 * Tests the tray's public builders and the helpers that turn tray data into dbusmenu and icon
 * form: validation of menu items and menus, accelerator splitting, label escaping, RGBA-to-ARGB
 * pixel conversion, and the per-app registry of trays by id. The registry test watches, through a
 * counting deleter, when the tray's native handle is finally freed.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "core/app_core.hpp"
#include "quelt/tray.hpp"

namespace {

// An empty id is refused, but an empty label is not. The bad accelerators are an empty one, a lone
// plus, a trailing plus, a doubled plus, a modifier alone, a key before a modifier, and an unknown
// modifier.
TEST(TrayMenu, ItemsNeedAnIdAndAnAcceleratorOfModifiersAndOneKey) {
    auto item = quelt::make_menu_item("quit", "Quit", true, "CmdOrCtrl+Q");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->id, "quit");
    EXPECT_EQ(item->accelerator, "CmdOrCtrl+Q");
    EXPECT_TRUE(quelt::make_menu_item("plain", "", false, std::nullopt));
    EXPECT_FALSE(quelt::make_menu_item("", "No id", true, std::nullopt));
    for (const char* bad : {"", "+", "Ctrl+", "Ctrl++Q", "Ctrl", "Q+Ctrl", "Hyper+Q"})
        EXPECT_FALSE(quelt::make_menu_item("x", "X", true, bad)) << bad;
}

// make_menu keeps the order it is given (b before a), refuses a repeated id, and accepts an empty
// menu.
TEST(TrayMenu, KeepsOrderAndRefusesRepeatedIds) {
    auto a = *quelt::make_menu_item("a", "A", true, std::nullopt);
    auto b = *quelt::make_menu_item("b", "B", false, std::nullopt);
    auto menu = quelt::make_menu({b, a});
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->items.size(), 2u);
    EXPECT_EQ(menu->items[0].id, "b");
    EXPECT_FALSE(quelt::make_menu({a, b, a}));
    EXPECT_TRUE(quelt::make_menu({}));
}

// Modifier names are normalised ("ctrl" becomes "Control", "shift" becomes "Shift"); a lone
// modifier, with no key, gives no result.
TEST(TrayParts, AcceleratorKeysForDbusmenu) {
    EXPECT_EQ(quelt::detail::accelerator_keys("ctrl+shift+Q"),
              (std::vector<std::string>{"Control", "Shift", "Q"}));
    EXPECT_EQ(quelt::detail::accelerator_keys("Super+Alt+F4"),
              (std::vector<std::string>{"Super", "Alt", "F4"}));
    EXPECT_EQ(quelt::detail::accelerator_keys("Escape"), (std::vector<std::string>{"Escape"}));
    EXPECT_FALSE(quelt::detail::accelerator_keys("Shift"));
}

// Each underscore is doubled, so "_a__b_", with four underscores, becomes one with eight.
TEST(TrayParts, LabelsDoubleUnderscoresSoNoneBecomesAMnemonic) {
    EXPECT_EQ(quelt::detail::dbusmenu_label("Show window"), "Show window");
    EXPECT_EQ(quelt::detail::dbusmenu_label("_a__b_"), "__a____b__");
    EXPECT_EQ(quelt::detail::dbusmenu_label(""), "");
}

// Each RGBA pixel is reordered to A, R, G, B, so 11 22 33 44 becomes 44 11 22 33. Null data, a
// zero width or height, or a side over kMaxTrayIconSide are refused.
TEST(TrayParts, IconPixelsBecomeNetworkOrderArgb) {
    static constexpr std::array<std::uint8_t, 8> rgba{0x11, 0x22, 0x33, 0x44, 0xff, 0x00, 0x80, 0x00};
    auto argb = quelt::detail::argb32_pixmap({rgba.data(), 2, 1});
    ASSERT_TRUE(argb);
    EXPECT_EQ(*argb, (std::vector<std::uint8_t>{0x44, 0x11, 0x22, 0x33, 0x00, 0xff, 0x00, 0x80}));
    EXPECT_FALSE(quelt::detail::argb32_pixmap({nullptr, 1, 1}));
    EXPECT_FALSE(quelt::detail::argb32_pixmap({rgba.data(), 0, 1}));
    EXPECT_FALSE(quelt::detail::argb32_pixmap({rgba.data(), 2, 0}));
    EXPECT_FALSE(quelt::detail::argb32_pixmap({rgba.data(), quelt::kMaxTrayIconSide + 1, 1}));
}

TEST(TrayRegistry, OneTrayPerIdUntilItIsRemoved) {
    auto core = std::make_shared<quelt::detail::AppCore>();
    quelt::AppHandle app(core);
    int released = 0;
    {
        // The deleter counts its runs, so the test can see when the last owner of the native
        // handle lets go.
        std::shared_ptr<void> native(new int(0), [&](void* p) {
            delete static_cast<int*>(p);
            ++released;
        });
        quelt::TrayIcon tray("t", native);
        EXPECT_TRUE(quelt::detail::register_tray(app, tray));
        // A second tray under the same id is refused, even one with the same native handle.
        EXPECT_FALSE(quelt::detail::register_tray(app, quelt::TrayIcon("t", native)));
    }
    // The local tray and the local handle are gone, but the registry still holds a reference, so
    // the deleter has not run.
    EXPECT_EQ(released, 0);  // the registration keeps it
    ASSERT_TRUE(quelt::tray_by_id(app, "t"));
    EXPECT_FALSE(quelt::remove_tray(app, "other"));
    auto removed = quelt::remove_tray(app, "t");
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->id(), "t");
    EXPECT_FALSE(quelt::tray_by_id(app, "t"));
    // The tray handed back by remove_tray was the last owner, so resetting it runs the deleter
    // once.
    removed.reset();
    EXPECT_EQ(released, 1);
    EXPECT_FALSE(quelt::remove_tray(app, "t"));
}

}  // namespace
