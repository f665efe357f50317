/*
 * Turns the start-up record into framework inputs. framework_context_from copies identity,
 * windows, icon and plugin settings and serves pages from the embedded assets. access_check_from
 * resolves each caller's document once and then checks each command against that document.
 */
#include "main/app_assembly.hpp"

#include "access/document_access.hpp"
#include "assets/app_page_serving.hpp"

namespace corvel {

quelt::Context framework_context_from(AppContext& context) {
    const auto& identity = context.configuration.identity;
    quelt::Context out;
    out.identifier = identity.identifier;
    out.product_name = identity.product_name;
    out.version = identity.version;
    // A declaration is the framework's window config plus settings no toolkit here reads; those stay behind.
    for (const WindowDeclaration& declaration : context.configuration.app.windows) {
        out.windows.push_back(static_cast<const quelt::WindowConfig&>(declaration));
    }
    // Moving the unique_ptr into a shared_ptr empties context.assets and lets the copyable page
    // callback share ownership of the table.
    std::shared_ptr<const EmbeddedAssetTable> assets = std::move(context.assets);
    out.assets = [assets](std::string_view path) -> quelt::Result<quelt::Asset> {
        auto served = serve_app_page(*assets, path);
        if (!served) return std::unexpected(served.error());
        // The served bytes are copied into a string to fit the framework's Asset, keeping the
        // page's MIME type.
        return quelt::Asset{std::string(served->bytes.begin(), served->bytes.end()), served->mime_type};
    };
    out.default_window_icon = context.default_window_icon;
    out.plugin_settings = context.configuration.plugins;
    return out;
}

quelt::AccessCheck access_check_from(AccessRecord record) {
    auto guarded = std::make_shared<const GuardedAccess>(std::move(record));
    return [guarded](const quelt::CallerDocument& caller) -> quelt::DocumentAccessCheck {
        auto document = guarded->document(caller.window_label, caller.webview_label, caller.origin);
        // The per-document check also captures guarded, so the access record lives as long as any
        // check made from it.
        return [guarded, document](std::string_view command) { return document->admit(command); };
    };
}

}  // namespace corvel
