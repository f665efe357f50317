#pragma once
// The start-up record handed once, whole, to the framework: configuration, embedded pages, default window
// icon, package identity and the access part. Built on the context thread (app_context_thread.hpp), then
// read-only on any thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "access/access_record.hpp"
#include "assets/embedded_assets.hpp"
#include "config/app_configuration.hpp"
#include "config/package_identity.hpp"
#include "quelt/rgba_image.hpp"

namespace corvel {

struct AppContext {
    AppConfiguration configuration;
    std::unique_ptr<const EmbeddedAssetTable> assets;     // taken over from program entry
    std::optional<quelt::RgbaImage> default_window_icon;  // the product's 32 x 32 icon, referenced in place
    std::optional<std::vector<std::uint8_t>> app_icon;    // absent
    std::optional<quelt::RgbaImage> tray_icon;            // absent: the voice tray is made at run time
    PackageIdentity package;
    AccessRecord access;
    std::optional<std::vector<std::string>> component_scripts;  // absent: pages get no component globals
};

// Writes the record out from the program's constants. A built-in text that fails to parse (which the tests
// rule out) throws std::runtime_error naming the error and the place in the source. Meant for the context
// thread; safe on any thread.
AppContext build_app_context(EmbeddedAssetTable assets);

}  // namespace corvel
