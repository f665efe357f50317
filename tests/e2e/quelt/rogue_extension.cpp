// A second web-process extension for the test: it gives pages a way to send a page call to the shell
// without the per-run key, which the shell must drop.
#include <webkit2/webkit-web-extension.h>

namespace {

// Set once by the initialize entry point; rogue_send needs it to turn a stored page id back into a
// page.
WebKitWebExtension* g_extension = nullptr;

// Per-function data owned by the JS function: only the page id, so each call looks the page up
// again.
struct Target {
    guint64 page_id;
};

// Builds the (ssssb) message with its first string left empty and sends it without a reply
// callback; a null command is sent as the empty string.
void rogue_send(const char* command, gpointer data) {
    auto* target = static_cast<Target*>(data);
    WebKitWebPage* page = webkit_web_extension_get_page(g_extension, target->page_id);
    // The page may have gone since the function was installed; the call then does nothing.
    if (!page) return;
    WebKitUserMessage* message = webkit_user_message_new(
        "quelt:invoke",
        g_variant_new("(ssssb)", "", command ? command : "", "{}", "quelt://localhost/", TRUE));
    webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
}

// Runs each time a frame's window object is reset, so the function is added again after every
// navigation; subframes are skipped.
void on_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    if (!webkit_frame_is_main_frame(frame)) return;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    // The destroy notify frees the Target when the function is collected; the function takes one
    // string and returns nothing.
    JSCValue* function = jsc_value_new_function(
        context, "__rogue_send", G_CALLBACK(rogue_send), new Target{webkit_web_page_get_id(page)},
        [](gpointer p) { delete static_cast<Target*>(p); }, G_TYPE_NONE, 1, G_TYPE_STRING);
    JSCValue* global = jsc_context_get_global_object(context);
    jsc_value_object_set_property(global, "__rogue_send", function);
    // These getters return new references; dropping them leaves the global property as the
    // function's holder.
    g_object_unref(global);
    g_object_unref(function);
    g_object_unref(context);
}

}  // namespace

// Hooks the default script world, so __rogue_send is visible to the page's own scripts.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_extension = extension;
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_cleared),
                     nullptr);
}
