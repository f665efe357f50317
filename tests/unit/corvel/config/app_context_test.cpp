/*
 * Checks the package identity and the application context record built from the embedded asset
 * table. build_package_identity returns a result whose version is parsed into major, minor and
 * patch parts. build_app_context takes the asset table and gathers the configuration, package,
 * access settings and a default window icon into one record. The icon test reads pixels straight
 * out of the icon bytes to confirm their layout, and checks that they point at the generated
 * array.
 */
#include "config/app_context.hpp"

#include <gtest/gtest.h>

#include "assets/embedded_bytes.hpp"

namespace {

TEST(PackageIdentity, VersionAndTexts) {
    const auto package = corvel::build_package_identity();
    ASSERT_TRUE(package.has_value()) << package.error().message;
    EXPECT_EQ(package->name, "Corvel");
    EXPECT_EQ(package->version.to_string(), "0.1.23");
    EXPECT_EQ(package->version.major, 0u);
    EXPECT_EQ(package->version.minor, 1u);
    EXPECT_EQ(package->version.patch, 23u);
    EXPECT_TRUE(package->version.pre.empty());
    EXPECT_TRUE(package->version.build.empty());
    EXPECT_NE(package->authors.data(), nullptr);  // present, with no characters
    EXPECT_TRUE(package->authors.empty());
    EXPECT_EQ(package->description, "Corvel \xE2\x80\x94 orquestador local multi-agente");
    // 41 is a byte count: the em dash takes three bytes in UTF-8, so 39 characters make 41 bytes.
    EXPECT_EQ(package->description.size(), 41u);
    EXPECT_EQ(package->package_name, "corvel");
}

TEST(AppContext, MembersOfTheRecord) {
    const corvel::AppContext context = corvel::build_app_context(corvel::make_embedded_asset_table());
    EXPECT_EQ(context.configuration.identity.product_name, "Corvel");
    EXPECT_EQ(context.configuration.app.windows.size(), 1u);
    ASSERT_NE(context.assets, nullptr);
    EXPECT_EQ(context.assets->assets.size(), 1u);
    EXPECT_FALSE(context.app_icon.has_value());
    EXPECT_FALSE(context.tray_icon.has_value());
    EXPECT_FALSE(context.component_scripts.has_value());
    EXPECT_EQ(context.package.version.to_string(), "0.1.23");
    // Two separate texts with the same value.
    EXPECT_EQ(context.package.name, context.configuration.identity.product_name);
    // Different data pointers show that the two strings are separate objects that happen to be
    // equal.
    EXPECT_NE(context.package.name.data(), context.configuration.identity.product_name.data());
    EXPECT_TRUE(context.access.denied.empty());
    EXPECT_TRUE(context.access.command_scopes.empty());
    EXPECT_TRUE(context.access.global_scopes.empty());
    EXPECT_TRUE(context.access.command_scope_cache.empty());
    EXPECT_TRUE(context.access.app_manifest_present);
}

TEST(AppContext, DefaultWindowIconReferencesTheBuiltInPixels) {
    const corvel::AppContext context = corvel::build_app_context(corvel::make_embedded_asset_table());
    ASSERT_TRUE(context.default_window_icon.has_value());
    const quelt::RgbaImage& icon = *context.default_window_icon;
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    const auto bytes = icon.bytes();
    // 32 × 32 pixels × 4 bytes of RGBA = 4096.
    ASSERT_EQ(bytes.size(), 4096u);
    EXPECT_EQ(bytes.data(), corvel::generated::window_icon_rgba);  // not copied

    auto pixel = [&](int x, int y) {
        // Row-major offset; for example, pixel (16, 16) starts at byte (16 × 32 + 16) × 4 = 2112.
        const auto* p = bytes.data() + (y * 32 + x) * 4;
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(pixel(16, 16), (std::array<int, 4>{0x63, 0x66, 0xf1, 0xff}));  // the indigo dot
    EXPECT_EQ(pixel(16, 1), (std::array<int, 4>{0x0a, 0x0a, 0x0a, 0xff}));   // near-black ground, top row
    // Only alpha is checked, because the colour of a fully transparent pixel does not matter.
    EXPECT_EQ(pixel(0, 0)[3], 0);                                            // rounded-off corner
}

}  // namespace
