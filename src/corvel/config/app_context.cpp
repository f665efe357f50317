/*
 * Builds the start-up record from the program's constants, leaving the app icon, tray icon and
 * component scripts empty. A package identity that fails to build stops it by throwing through
 * give_up.
 */
#include "config/app_context.hpp"

#include <source_location>
#include <stdexcept>

#include "assets/default_window_icon.hpp"

namespace corvel {
namespace {

// The default argument is evaluated where give_up is called, so the message names the failing
// call's file and line, not this function's.
[[noreturn]] void give_up(const std::string& error,
                          std::source_location where = std::source_location::current()) {
    throw std::runtime_error(error + " (at " + where.file_name() + ":" + std::to_string(where.line()) + ")");
}

}  // namespace

AppContext build_app_context(EmbeddedAssetTable assets) {
    AppContext context;
    context.configuration = build_app_configuration();
    context.assets = std::make_unique<const EmbeddedAssetTable>(assets);
    auto package = build_package_identity();
    if (!package) give_up(package.error().message);
    context.access = build_access_record();
    context.default_window_icon = default_window_icon();
    context.app_icon = std::nullopt;
    context.tray_icon = std::nullopt;
    context.package = std::move(*package);
    context.component_scripts = std::nullopt;
    return context;
}

}  // namespace corvel
