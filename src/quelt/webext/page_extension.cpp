// The web-process extension: gives each document a native call function that sends the call to the shell
// with the per-run key (held here, never shown to pages) and the origin of the document that made the call.
#include <webkit2/webkit-web-extension.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The module target has no include root; the shared names come by relative path.
#include "gtk/glib_handles.hpp"
#include "ipc/command_name.hpp"
#include "ipc/page_api_script.hpp"
#include "ipc/page_transport_names.hpp"
#include "quelt/command_refusal.hpp"

namespace {

using quelt::detail::GObjectPtr;
using quelt::detail::ref_object;

struct Extension {
    WebKitWebExtension* extension = nullptr;
    std::string key;
    WebKitScriptWorld* isolated = nullptr;  // reads the document's state where page scripts cannot reach
};

Extension* g_extension = nullptr;  // one per web process, set once at initialisation

// Who a call speaks for: the document whose script context the call function was made in, recorded when
// that context was created. The frame's own address is no witness: while a document runs its unload
// handlers the frame already reports the next document's address, and a function kept by another page
// outlives its document. Web-process main thread only.
struct Document {
    guint64 page_id = 0;
    GObjectPtr<WebKitFrame> frame;
    std::string origin;  // the serialised security origin; "null" when it is opaque
    bool is_main = false;
    bool unloading = false;  // set by "pagehide": unloading, detached, or put in the page cache
};
using DocumentRef = std::shared_ptr<Document>;

void free_document_ref(gpointer data) { delete static_cast<DocumentRef*>(data); }

std::string evaluate_to_string(JSCContext* context, const char* code) {
    g_autoptr(JSCValue) value = jsc_context_evaluate(context, code, -1);
    std::string out;
    if (value && jsc_value_is_string(value)) {
        g_autofree char* text = jsc_value_to_string(value);
        if (text) out = text;
    }
    return out;
}

// self.origin as the document itself has it (about:srcdoc and about:blank inherit their creator's; a
// sandboxed or CSP-sandboxed document has an opaque one). data: and blob: documents count as opaque too:
// their content came from a script, not from the origin's server.
std::string document_origin(JSCContext* isolated) {
    std::string origin = evaluate_to_string(isolated, "self.origin");
    const std::string scheme = evaluate_to_string(isolated, "document.URL.split(':', 1)[0].toLowerCase()");
    if (origin.empty() || scheme == "data" || scheme == "blob") return "null";
    return origin;
}

// The command's name when it is a string that reaches the shell whole. One conversion: the name is read
// back from the engine's JSON form, which is also what shows whether it is whole.
std::optional<std::string> whole_name(JSCValue* command) {
    if (!command || !jsc_value_is_string(command)) return std::nullopt;
    g_autofree char* json = jsc_value_to_json(command, 0);
    if (!json) return std::nullopt;
    return quelt::detail::whole_name_from_json(json);
}

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
            continue;
        }
        out += c;
    }
    return out + "\"";
}

void deliver(JSCValue* callback, bool ok, const char* json) {
    [[maybe_unused]] g_autoptr(JSCValue) result = jsc_value_function_call(
        callback, G_TYPE_BOOLEAN, ok ? TRUE : FALSE, G_TYPE_STRING, json, G_TYPE_NONE);
}

// Whether the document is still the one its frame shows, whole: not unloading, and its global object the
// frame's current one. `context` is the document's own script context.
bool is_fully_active(const Document& document, JSCContext* context) {
    if (document.unloading) return false;
    g_autoptr(JSCContext) current = webkit_frame_get_js_context(document.frame.get());
    return current == context;
}

struct InFlight {
    GObjectPtr<JSCValue> callback;
    GObjectPtr<JSCContext> context;  // the calling document's, held so that the reply can tell whether it
                                     // still stands
    DocumentRef document;
};

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<InFlight> call(static_cast<InFlight*>(data));
    g_autoptr(GError) error = nullptr;
    g_autoptr(WebKitUserMessage) reply =
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
    JSCValue* callback = call->callback.get();
    if (!is_fully_active(*call->document, call->context.get())) {
        // Its answer belongs to a document that is gone; whatever runs there now learns only that.
        deliver(callback, false, json_string(quelt::calling_document_gone_text).c_str());
    } else if (!reply) {
        // The shell was gone or refused the message outright; the page learns only that it failed.
        deliver(callback, false, error ? "\"command transport failed\"" : "\"no reply\"");
    } else {
        GVariant* params = webkit_user_message_get_parameters(reply);
        if (params && g_variant_is_of_type(params, G_VARIANT_TYPE(quelt::detail::kReplySignature))) {
            gboolean ok = FALSE;
            const char* json = nullptr;
            g_variant_get(params, "(b&s)", &ok, &json);
            deliver(callback, ok != FALSE, json);
        } else {
            deliver(callback, false, "\"malformed reply\"");
        }
    }
}

void native_call(JSCValue* command, const char* args, JSCValue* callback, gpointer data) {
    const DocumentRef& document = *static_cast<DocumentRef*>(data);
    if (!callback || !jsc_value_is_function(callback)) return;
    std::optional<std::string> whole = whole_name(command);
    if (!whole) {
        deliver(callback, false, json_string(quelt::invalid_command_name_text).c_str());
        return;
    }
    const std::string& name = *whole;
    // The function runs in the realm it was made in, whoever holds it.
    JSCContext* context = jsc_context_get_current();
    if (!context || document->origin == "null" || !is_fully_active(*document, context)) {
        deliver(callback, false, json_string(quelt::command_not_allowed_text(name)).c_str());
        return;
    }
    // Refused here already, so that a call the shell would refuse is not copied across to it.
    const std::size_t args_size = args ? std::strlen(args) : 0;
    if (args_size > quelt::kMaxCommandArgsBytes) {
        deliver(callback, false,
                json_string(quelt::arguments_too_large_text(name, args_size, quelt::kMaxCommandArgsBytes))
                    .c_str());
        return;
    }
    WebKitWebPage* page = webkit_web_extension_get_page(g_extension->extension, document->page_id);
    if (!page) {
        deliver(callback, false, "\"command transport failed\"");
        return;
    }
    WebKitUserMessage* message = webkit_user_message_new(
        quelt::detail::kInvokeMessage,
        g_variant_new(quelt::detail::kInvokeSignature, g_extension->key.c_str(), name.c_str(),
                      args ? args : "{}", document->origin.c_str(), document->is_main));
    auto* call = new InFlight{ref_object(callback), ref_object(context), document};
    webkit_web_page_send_message_to_view(page, message, nullptr, on_reply, call);
}

void on_page_hide(gpointer data) { (*static_cast<DocumentRef*>(data))->unloading = true; }

// Registered from the isolated world before any page script runs, so it is the first "pagehide" listener
// and no page script can remove it.
void watch_unloading(JSCContext* isolated, const DocumentRef& document) {
    g_autoptr(JSCValue) listener =
        jsc_value_new_function(isolated, nullptr, G_CALLBACK(on_page_hide), new DocumentRef(document),
                               free_document_ref, G_TYPE_NONE, 0);
    g_autoptr(JSCValue) global = jsc_context_get_global_object(isolated);
    [[maybe_unused]] g_autoptr(JSCValue) done = jsc_value_object_invoke_method(
        global, "addEventListener", G_TYPE_STRING, "pagehide", JSC_TYPE_VALUE, listener, G_TYPE_NONE);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    g_autoptr(JSCContext) context = webkit_frame_get_js_context_for_script_world(frame, world);
    g_autoptr(JSCContext) isolated =
        webkit_frame_get_js_context_for_script_world(frame, g_extension->isolated);
    auto document = std::make_shared<Document>();
    document->page_id = webkit_web_page_get_id(page);
    document->frame = ref_object(frame);
    document->origin = document_origin(isolated);
    document->is_main = webkit_frame_is_main_frame(frame);
    watch_unloading(isolated, document);
    g_autoptr(JSCValue) function = jsc_value_new_function(
        context, quelt::detail::kNativeCallName, G_CALLBACK(native_call), new DocumentRef(document),
        free_document_ref, G_TYPE_NONE, 3, JSC_TYPE_VALUE, G_TYPE_STRING, JSC_TYPE_VALUE);
    g_autoptr(JSCValue) global = jsc_context_get_global_object(context);
    jsc_value_object_define_property_data(global, quelt::detail::kNativeCallName,
                                          JSC_VALUE_PROPERTY_CONFIGURABLE, function);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* user_data) {
    auto* variant = const_cast<GVariant*>(user_data);
    if (!variant || !g_variant_is_of_type(variant, G_VARIANT_TYPE_STRING)) return;
    g_extension = new Extension{extension, g_variant_get_string(variant, nullptr), webkit_script_world_new()};
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(on_window_object_cleared), nullptr);
}
