// The web-process extension: gives each frame a native call function that sends the call to the shell
// with the per-run key (held here, never shown to pages) and the frame's own address.
#include <webkit2/webkit-web-extension.h>

#include <string>
#include <unordered_map>

// The module target has no include root; the shared names come by relative path.
#include "../page_api_script.hpp"
#include "../page_transport_names.hpp"

namespace {

struct Extension {
    WebKitWebExtension* extension = nullptr;
    std::string key;
    WebKitScriptWorld* isolated = nullptr;  // reads self.origin where page scripts cannot shadow it
};

Extension* g_extension = nullptr;  // one per web process, set once at initialisation

// Each document a frame shows gets a number of its own. A call function belongs to the document it was made
// for: a page that kept a child frame's function must not call with the address of whatever that frame
// loads next (the app page, a loopback page), so a function whose document is gone is refused.
// Web-process main thread only.
std::unordered_map<guint64, guint64>* g_documents = nullptr;  // frame id -> number of its current document

struct FrameTarget {
    guint64 page_id;
    WebKitFrame* frame;
    guint64 frame_id;
    guint64 document;
};

void free_target(gpointer data) {
    auto* target = static_cast<FrameTarget*>(data);
    g_object_unref(target->frame);
    delete target;
}

// about:srcdoc and about:blank frames carry their parent's origin, as self.origin does.
std::string frame_address(WebKitFrame* frame) {
    const char* uri = webkit_frame_get_uri(frame);
    std::string address = uri ? uri : "";
    if (!address.starts_with("about:")) return address;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, g_extension->isolated);
    if (!context) return address;
    JSCValue* origin = jsc_context_evaluate(context, "self.origin", -1);
    if (origin && jsc_value_is_string(origin)) {
        char* text = jsc_value_to_string(origin);
        if (text && std::string_view(text) != "null") address = text;
        g_free(text);
    }
    if (origin) g_object_unref(origin);
    g_object_unref(context);
    return address;
}

void deliver(JSCValue* callback, bool ok, const char* json) {
    JSCValue* result = jsc_value_function_call(callback, G_TYPE_BOOLEAN, ok ? TRUE : FALSE, G_TYPE_STRING,
                                               json, G_TYPE_NONE);
    if (result) g_object_unref(result);
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
    auto* callback = static_cast<JSCValue*>(data);
    GError* error = nullptr;
    WebKitUserMessage* reply =
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
    if (!reply) {
        // The shell was gone or refused the message outright; the page learns only that it failed.
        std::string message = std::string("\"") + (error ? "command transport failed" : "no reply") + "\"";
        deliver(callback, false, message.c_str());
        if (error) g_error_free(error);
        g_object_unref(callback);
        return;
    }
    GVariant* params = webkit_user_message_get_parameters(reply);
    if (params && g_variant_is_of_type(params, G_VARIANT_TYPE(quelt::detail::kReplySignature))) {
        gboolean ok = FALSE;
        const char* json = nullptr;
        g_variant_get(params, "(b&s)", &ok, &json);
        deliver(callback, ok != FALSE, json);
    } else {
        deliver(callback, false, "\"malformed reply\"");
    }
    g_object_unref(reply);
    g_object_unref(callback);
}

void native_call(const char* command, const char* args, JSCValue* callback, gpointer data) {
    auto* target = static_cast<FrameTarget*>(data);
    if (!callback || !jsc_value_is_function(callback)) return;
    if ((*g_documents)[target->frame_id] != target->document) return;  // dropped: its document is gone
    WebKitWebPage* page = webkit_web_extension_get_page(g_extension->extension, target->page_id);
    if (!page) return;
    std::string address = frame_address(target->frame);
    gboolean is_main = webkit_frame_is_main_frame(target->frame);
    WebKitUserMessage* message = webkit_user_message_new(
        quelt::detail::kInvokeMessage,
        g_variant_new(quelt::detail::kInvokeSignature, g_extension->key.c_str(), command ? command : "",
                      args ? args : "{}", address.c_str(), is_main));
    webkit_web_page_send_message_to_view(page, message, nullptr, on_reply, g_object_ref(callback));
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    const guint64 frame_id = webkit_frame_get_id(frame);
    const guint64 document = ++(*g_documents)[frame_id];
    auto* target =
        new FrameTarget{webkit_web_page_get_id(page), WEBKIT_FRAME(g_object_ref(frame)), frame_id, document};
    JSCValue* function =
        jsc_value_new_function(context, quelt::detail::kNativeCallName, G_CALLBACK(native_call), target,
                               free_target, G_TYPE_NONE, 3, G_TYPE_STRING, G_TYPE_STRING, JSC_TYPE_VALUE);
    JSCValue* global = jsc_context_get_global_object(context);
    jsc_value_object_define_property_data(global, quelt::detail::kNativeCallName,
                                          JSC_VALUE_PROPERTY_CONFIGURABLE, function);
    g_object_unref(global);
    g_object_unref(function);
    g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* user_data) {
    auto* variant = const_cast<GVariant*>(user_data);
    if (!variant || !g_variant_is_of_type(variant, G_VARIANT_TYPE_STRING)) return;
    g_extension = new Extension{extension, g_variant_get_string(variant, nullptr), webkit_script_world_new()};
    g_documents = new std::unordered_map<guint64, guint64>();
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(on_window_object_cleared), nullptr);
}
