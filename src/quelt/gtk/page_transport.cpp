// Page calls arriving from the web-process extension. The extension alone knows the per-run key and
// reports the calling document's own origin; a message without the key is dropped unanswered.
#include "gtk/glib_handles.hpp"
#include "gtk/native_app.hpp"
#include "ipc/call_key.hpp"
#include "ipc/page_transport_names.hpp"

namespace quelt::detail {

namespace {

// Holds the message until its one reply; the reply is sent on the main thread.
struct PendingReply {
    GObjectPtr<WebKitUserMessage> message;
};

// Past this many origins a window forgets the checks it keeps and makes them again as they are needed.
constexpr std::size_t max_document_checks = 64;

// The calling document's check, made on its first call. A failure to make it is left to the dispatch,
// which makes it again and answers the call with the failure.
std::shared_ptr<const DocumentAccessCheck> document_check(NativeWindow& window, const AppCore& core,
                                                          const std::string& origin) {
    if (!core.access_check) return nullptr;
    auto it = window.document_checks.find(origin);
    if (it != window.document_checks.end()) return it->second;
    if (window.document_checks.size() >= max_document_checks) window.document_checks.clear();
    try {
        auto made = std::make_shared<const DocumentAccessCheck>(
            core.access_check(CallerDocument{window.label, window.label, origin}));
        window.document_checks.emplace(origin, made);
        return made;
    } catch (...) {
        return nullptr;
    }
}

void send_reply(const std::shared_ptr<PendingReply>& pending, bool ok, const nlohmann::ordered_json& value) {
    assert_main_thread();
    std::string text = value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    WebKitUserMessage* reply =
        webkit_user_message_new(kReplyMessage, g_variant_new("(bs)", ok ? TRUE : FALSE, text.c_str()));
    webkit_user_message_send_reply(pending->message.get(), reply);
}

}  // namespace

gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    assert_main_thread();
    auto* window = static_cast<NativeWindow*>(data);
    const char* name = webkit_user_message_get_name(message);
    if (!name || std::string_view(name) != kInvokeMessage) return FALSE;
    GVariant* params = webkit_user_message_get_parameters(message);
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(kInvokeSignature))) return TRUE;
    const char *key = nullptr, *command = nullptr, *args = nullptr, *origin = nullptr;
    gboolean is_main = FALSE;
    g_variant_get(params, "(&s&s&s&sb)", &key, &command, &args, &origin, &is_main);
    std::string key_s = key, command_s = command, args_s = args, origin_s = origin;

    auto core = window->core.lock();
    if (!core) return TRUE;
    if (!keys_equal(key_s, core->call_key)) return TRUE;  // dropped: not from our extension

    auto pending = std::make_shared<PendingReply>(ref_object(message));
    std::weak_ptr<AppCore> weak = core;
    Responder responder([pending, weak](bool ok, nlohmann::ordered_json value) {
        auto app = weak.lock();
        if (!app) return;
        if (app->main.is_main_thread()) {
            send_reply(pending, ok, value);
            return;
        }
        app->main.post([pending, ok, value = std::move(value)] { send_reply(pending, ok, value); });
    });
    auto check = document_check(*window, *core, origin_s);
    CallSite site{std::move(command_s), window->label, window->label, std::move(origin_s), is_main != FALSE};
    dispatch_page_call(core, std::move(site), args_s, std::move(responder), std::move(check));
    return TRUE;
}

}  // namespace quelt::detail
