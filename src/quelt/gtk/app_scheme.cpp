// Serving app pages (quelt://localhost/<path>) from the asset resolver. No CORS header is ever sent, so
// pages of other origins can neither fetch nor read app pages.
#include "gtk/native_app.hpp"

namespace quelt::detail {

namespace {

void finish_with_error(WebKitURISchemeRequest* request, const std::string& message) {
    assert_main_thread();
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
}

}  // namespace

// Resolves the request path through the context's asset resolver and answers 200 with its bytes. A
// missing resolver, a failure or a throw each finish the request with a not-found error instead.
void serve_app_page(WebKitURISchemeRequest* request, AppCore& core) {
    assert_main_thread();
    const char* path = webkit_uri_scheme_request_get_path(request);
    // A request without a path is treated as the root "/".
    std::string request_path = path ? path : "/";
    if (!core.context.assets) {
        finish_with_error(request, "asset not found: " + request_path);
        return;
    }
    Result<Asset> asset;
    // Both catch clauses turn a throwing resolver into an error result, so the request is still
    // finished and nothing propagates into WebKit's callback.
    try {
        asset = core.context.assets(request_path);
    } catch (const std::exception& e) {
        asset = fail(e.what());
    } catch (...) {
        asset = fail("asset resolver failed");
    }
    if (!asset) {
        finish_with_error(request, asset.error().message);
        return;
    }
    // The asset bytes move into a heap string owned by the GBytes; its free function deletes the
    // string once the stream's reference is dropped, which can be after this function returns.
    auto* owned = new std::string(std::move(asset->bytes));
    g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
    g_autoptr(WebKitURISchemeResponse) response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    // An asset with no MIME type is sent as application/octet-stream.
    std::string mime = asset->mime_type.empty() ? "application/octet-stream" : asset->mime_type;
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace quelt::detail
