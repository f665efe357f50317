#include "main/app_assembly.hpp"

#include "assets/app_page_serving.hpp"
#include "config/document_access.hpp"

namespace corvel {

quelt::WindowConfig window_config_from(const WindowDeclaration& d) {
    quelt::WindowConfig c;
    c.label = d.label;
    if (d.page.kind == WindowPage::Kind::app_page) {
        c.url = quelt::AppPage{d.page.location};
    } else {
        c.url = quelt::ExternalUrl{d.page.location};
    }
    c.title = d.title;
    c.width = d.width;
    c.height = d.height;
    c.min_width = d.min_width;
    c.min_height = d.min_height;
    c.max_width = d.max_width;
    c.max_height = d.max_height;
    c.x = d.x;
    c.y = d.y;
    c.center = d.center;
    c.create_at_start = d.create_at_start;
    c.resizable = d.resizable;
    c.maximizable = d.maximizable;
    c.minimizable = d.minimizable;
    c.closable = d.closable;
    c.fullscreen = d.fullscreen;
    c.maximized = d.maximized;
    c.decorations = d.decorations;
    c.shadow = d.shadow;
    c.transparent = d.transparent;
    c.always_on_top = d.always_on_top;
    c.always_on_bottom = d.always_on_bottom;
    c.visible_on_all_workspaces = d.visible_on_all_workspaces;
    c.skip_taskbar = d.skip_taskbar;
    c.focused = d.focused;
    c.focusable = d.focusable;
    c.visible = d.visible;
    c.accept_first_mouse = d.accept_first_mouse;
    c.drag_drop_enabled = d.file_drop_handling;
    c.zoom_hotkeys = d.zoom_hotkeys;
    c.content_protected = d.content_protected;
    c.devtools = d.devtools;
    return c;
}

quelt::Context framework_context_from(AppContext& context) {
    const auto& identity = context.configuration.identity;
    quelt::Context out;
    out.identifier = identity.identifier;
    out.product_name = identity.product_name;
    out.version = identity.version;
    for (const auto& declaration : context.configuration.app.windows) {
        out.windows.push_back(window_config_from(declaration));
    }
    std::shared_ptr<const EmbeddedAssetTable> assets = std::move(context.assets);
    out.assets = [assets](std::string_view path) -> quelt::Result<quelt::Asset> {
        auto served = serve_app_page(*assets, path);
        if (!served) return std::unexpected(served.error());
        return quelt::Asset{std::string(served->bytes.begin(), served->bytes.end()), served->mime_type};
    };
    if (context.default_window_icon) {
        const auto pixels = context.default_window_icon->bytes();
        out.default_window_icon = quelt::RgbaImage{pixels.data(), context.default_window_icon->width,
                                                   context.default_window_icon->height};
    }
    out.plugin_settings = context.configuration.plugins;
    return out;
}

quelt::AccessCheck access_check_from(AccessRecord record) {
    auto guarded = std::make_shared<const GuardedAccess>(std::move(record));
    return [guarded](const quelt::CallerDocument& caller) -> quelt::DocumentAccessCheck {
        auto document = guarded->document(caller.window_label, caller.webview_label, caller.origin);
        return [guarded, document](std::string_view command) { return document->refusal(command); };
    };
}

}  // namespace corvel
