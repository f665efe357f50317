// The one web context of the application: the app page scheme, the web-process extension that
// carries page calls (it alone is given the per-run key), and the website data and cache kept under the
// application's own identifier.
#include <system_error>

#include "gtk/native_app.hpp"
#include "quelt/paths.hpp"

namespace quelt::detail {

namespace {

void on_app_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    serve_app_page(request, *static_cast<AppCore*>(data));
}

// WebKit's own default is a directory named after the program ($XDG_DATA_HOME/<program>); data left there by
// an earlier version (local storage, cookies, IndexedDB) moves once into the new place so that nobody is
// signed out by the move. A failure leaves it where it is and the pages start afresh.
void adopt_earlier_website_data(const std::filesystem::path& data_dir) {
    std::error_code error;
    if (std::filesystem::exists(data_dir, error) || error) return;
    const char* program = g_get_prgname();
    if (program == nullptr || *program == '\0') return;
    auto earlier = app_data_dir(program);
    if (!earlier || !std::filesystem::is_directory(*earlier, error) || *earlier == data_dir.parent_path())
        return;
    std::filesystem::create_directories(data_dir.parent_path(), error);
    if (!error) std::filesystem::rename(*earlier, data_dir, error);
}

// A web context whose website data (without an identifier, WebKit's default places) lives in <data
// dir>/webkit and whose cache in <cache dir>/webkit.
[[nodiscard]] Result<WebKitWebContext*> new_web_context(const std::string& identifier) {
    if (identifier.empty()) return webkit_web_context_new();
    auto data = app_data_dir(identifier);
    if (!data) return std::unexpected(data.error());
    auto cache = app_cache_dir(identifier);
    if (!cache) return std::unexpected(cache.error());
    const auto data_dir = *data / "webkit";
    adopt_earlier_website_data(data_dir);
    const auto cache_dir = *cache / "webkit";
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);  // the context holds its own reference
    return context;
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
    auto made = new_web_context(core->context.identifier);
    if (!made) return std::unexpected(made.error());
    WebKitWebContext* context = *made;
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
