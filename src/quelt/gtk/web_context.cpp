// The one web context of the application: the app page scheme and the web-process extension that
// carries page calls (it alone is given the per-run key).
#include "gtk/native_app.hpp"
#include "quelt/paths.hpp"

namespace quelt::detail {

namespace {

void on_app_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    serve_app_page(request, *static_cast<AppCore*>(data));
}

}  // namespace

[[nodiscard]] Result<WebKitWebContext*> make_web_context(const std::shared_ptr<AppCore>& core) {
    assert_main_thread();
    std::filesystem::path extension_dir;
    if (core->context.web_extension_dir) {
        extension_dir = *core->context.web_extension_dir;
    } else {
        auto dir = executable_dir();
        if (!dir) return std::unexpected(dir.error());
        extension_dir = *dir / "webext";
    }
    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_set_web_extensions_directory(context, extension_dir.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(
        context, g_variant_new_string(core->call_key.c_str()));
    // The core outlives the context (both last until the process ends).
    webkit_web_context_register_uri_scheme(context, kAppScheme, on_app_scheme_request, core.get(), nullptr);
    auto* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
    return context;
}

}  // namespace quelt::detail
