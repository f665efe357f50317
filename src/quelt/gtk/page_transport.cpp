// Page calls arriving from the web-process extension. The extension alone knows the per-run key and
// reports the calling document's own origin; a message without the key is dropped unanswered.
#include "gtk/glib_handles.hpp"
#include "gtk/native_app.hpp"
#include "ipc/call_key.hpp"
#include "ipc/page_transport_names.hpp"
#include "quelt/command_refusal.hpp"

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

// Starts the window's calls in the order they came, one reading at a time: while one call's arguments are
// read on a worker the window's later calls wait for it, so a page sees its calls handled in the order it
// made them. Other windows' calls go on meanwhile. Main thread.
void run_page_calls(const std::shared_ptr<PageCallQueue>& queue, const std::shared_ptr<AppCore>& core) {
    while (!queue->reading && !queue->waiting.empty()) {
        PageCallStart next = std::move(queue->waiting.front());
        queue->waiting.pop_front();
        std::weak_ptr<PageCallQueue> weak_queue = queue;
        std::weak_ptr<AppCore> weak_core = core;
        queue->reading =
            start_page_call(core, std::move(next.site), std::move(next.args), std::move(next.responder),
                            std::move(next.check), [weak_queue, weak_core] {
                                auto q = weak_queue.lock();
                                auto c = weak_core.lock();
                                if (!q) return;
                                q->reading = false;
                                if (c) run_page_calls(q, c);
                            });
    }
}

void queue_page_call(const std::shared_ptr<PageCallQueue>& queue, const std::shared_ptr<AppCore>& core,
                     PageCallStart call) {
    queue->waiting.push_back(std::move(call));
    run_page_calls(queue, core);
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
    // The strings are read in place: a call's arguments may be megabytes, and the main thread copies none.
    const char *key = nullptr, *command = nullptr, *origin = nullptr;
    gboolean is_main = FALSE;
    g_variant_get(params, "(&s&s@s&sb)", &key, &command, nullptr, &origin, &is_main);
    auto core = window->core.lock();
    if (!core) return TRUE;
    if (!keys_equal(key, core->call_key)) return TRUE;  // dropped: not from our extension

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

    std::shared_ptr<GVariant> args_variant(g_variant_get_child_value(params, 2), g_variant_unref);
    gsize args_size = 0;
    const char* args_text = g_variant_get_string(args_variant.get(), &args_size);
    if (args_size > kMaxCommandArgsBytes) {
        responder.reject(arguments_too_large_text(command, args_size, kMaxCommandArgsBytes));
        return TRUE;
    }
    CommandArgs args(std::string_view(args_text, args_size), std::move(args_variant));
    auto check = document_check(*window, *core, origin);
    CallSite site{command, window->label, window->label, origin, is_main != FALSE};
    queue_page_call(window->calls, core,
                    PageCallStart{std::move(site), std::move(args), std::move(responder), std::move(check)});
    return TRUE;
}

}  // namespace quelt::detail
