// The floor's web-process extension: the shell's transport and nothing more. Each document gets a native
// call function that sends (key, command, args, origin, is top frame) to the view as a user message and
// hands the view's (ok, JSON) reply to the page's callback.
#include <webkit2/webkit-web-extension.h>

namespace {

WebKitWebExtension* g_extension = nullptr;  // one per web process, set once at initialisation

struct InFlight {
    JSCValue* callback;
};

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
    auto* call = static_cast<InFlight*>(data);
    g_autoptr(WebKitUserMessage) reply =
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
    gboolean ok = FALSE;
    const char* json = "\"no reply\"";
    GVariant* params = reply ? webkit_user_message_get_parameters(reply) : nullptr;
    if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(bs)")))
        g_variant_get(params, "(b&s)", &ok, &json);
    g_autoptr(JSCValue) done =
        jsc_value_function_call(call->callback, G_TYPE_BOOLEAN, ok, G_TYPE_STRING, json, G_TYPE_NONE);
    g_object_unref(call->callback);
    delete call;
}

void native_call(const char* command, const char* args, JSCValue* callback, gpointer data) {
    auto page_id = GPOINTER_TO_SIZE(data);
    WebKitWebPage* page = webkit_web_extension_get_page(g_extension, page_id);
    if (!page) return;
    WebKitUserMessage* message = webkit_user_message_new(
        "floor:invoke",
        g_variant_new("(ssssb)", "key", command, args ? args : "{}", "http://127.0.0.1", TRUE));
    webkit_web_page_send_message_to_view(page, message, nullptr, on_reply,
                                         new InFlight{static_cast<JSCValue*>(g_object_ref(callback))});
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    g_autoptr(JSCContext) context = webkit_frame_get_js_context_for_script_world(frame, world);
    g_autoptr(JSCValue) function = jsc_value_new_function(
        context, "__floor_ipc", G_CALLBACK(native_call), GSIZE_TO_POINTER(webkit_web_page_get_id(page)),
        nullptr, G_TYPE_NONE, 3, G_TYPE_STRING, G_TYPE_STRING, JSC_TYPE_VALUE);
    g_autoptr(JSCValue) global = jsc_context_get_global_object(context);
    jsc_value_object_set_property(global, "__floor_ipc", function);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_extension = extension;
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(on_window_object_cleared), nullptr);
}
