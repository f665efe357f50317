// Page calls arriving from the web-process extension. The extension alone knows the per-run key and
// reports the calling document's own origin; a message without the key is dropped unanswered.
#include "gtk/glib_handles.hpp"
#include "gtk/native_app.hpp"
#include "ipc/call_key.hpp"
#include "ipc/page_transport_names.hpp"
#include "ipc/responder_state.hpp"
#include "quelt/command_refusal.hpp"

namespace quelt::detail {

namespace {

// Sends the page its answer: on the main thread, as the message's one reply.
void send_reply(WebKitUserMessage* message, bool ok, const char* json) {
    assert_main_thread();
    WebKitUserMessage* reply =
        webkit_user_message_new(kReplyMessage, g_variant_new("(bs)", ok ? TRUE : FALSE, json));
    webkit_user_message_send_reply(message, reply);
}

std::string json_text(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Holds the message until its one reply. Made together with the responder's state (one allocation a
// call); an answer given on the main thread is sent from here at once, one given elsewhere is posted.
struct PageReply {
    GObjectPtr<WebKitUserMessage> message;
    std::weak_ptr<AppCore> core;

    void send(bool ok, std::string json) const {
        auto app = core.lock();
        if (!app) return;
        if (app->main.is_main_thread()) {
            send_reply(message.get(), ok, json.c_str());
            return;
        }
        // The task is a copyable function, so it holds the message through a shared owner.
        std::shared_ptr<WebKitUserMessage> held(ref_object(message.get()).release(), g_object_unref);
        app->main.post([held = std::move(held), ok, json = std::move(json)] {
            send_reply(held.get(), ok, json.c_str());
        });
    }
    void value(bool ok, const nlohmann::ordered_json& v) const { send(ok, json_text(v)); }
    void text(std::string_view json) const { send(true, std::string(json)); }
};

// Past this many origins a window forgets the checks it keeps and makes them again as they are needed.
constexpr std::size_t max_document_checks = 64;

// The calling document's check, made on its first call. A failure to make it is left to the dispatch,
// which makes it again and answers the call with the failure.
std::shared_ptr<const DocumentAccessCheck> document_check(NativeWindow& window, const AppCore& core,
                                                          std::string_view origin) {
    if (!core.access_check) return nullptr;
    auto it = window.document_checks.find(origin);
    if (it != window.document_checks.end()) return it->second;
    if (window.document_checks.size() >= max_document_checks) window.document_checks.clear();
    try {
        auto made = std::make_shared<const DocumentAccessCheck>(
            core.access_check(CallerDocument{window.label, window.label, origin}));
        window.document_checks.emplace(std::string(origin), made);
        return made;
    } catch (...) {
        return nullptr;
    }
}

// Starts the window's calls in the order they came, one reading at a time: while one call's arguments are
// read on a worker the window's later calls wait for it, so a page sees its calls handled in the order it
// made them. Other windows' calls go on meanwhile. Main thread.
std::function<void()> resume_calls(const std::shared_ptr<PageCallQueue>& queue);

void run_page_calls(const std::shared_ptr<PageCallQueue>& queue, const std::shared_ptr<AppCore>& core) {
    while (!queue->reading && !queue->waiting.empty()) {
        PageCallStart next = std::move(queue->waiting.front());
        queue->waiting.pop_front();
        queue->reading =
            start_page_call(core, std::move(next.site), std::move(next.args), std::move(next.responder),
                            std::move(next.check), resume_calls(queue));
    }
}

// What runs once a call's arguments have been read: the window's next calls. It captures one weak pointer,
// which fits in the function's own room, so a call handled at once allocates nothing for it.
std::function<void()> resume_calls(const std::shared_ptr<PageCallQueue>& queue) {
    return [weak_queue = std::weak_ptr<PageCallQueue>(queue)] {
        auto q = weak_queue.lock();
        if (!q) return;
        q->reading = false;
        if (auto c = q->core.lock()) run_page_calls(q, c);
    };
}

void queue_page_call(const std::shared_ptr<PageCallQueue>& queue, const std::shared_ptr<AppCore>& core,
                     PageCallStart call) {
    queue->core = core;
    if (!queue->reading && queue->waiting.empty()) {
        // Nothing waits ahead of it: started from here, without a trip through the queue.
        queue->reading =
            start_page_call(core, std::move(call.site), std::move(call.args), std::move(call.responder),
                            std::move(call.check), resume_calls(queue));
        return;
    }
    queue->waiting.push_back(std::move(call));
    run_page_calls(queue, core);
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
    // The arguments are taken as their own value, which holds them for the handler and knows their length;
    // reading the tuple makes that value anyway, so taking it costs nothing more.
    const char *key = nullptr, *command = nullptr, *origin = nullptr;
    GVariant* args_child = nullptr;
    gboolean is_main = FALSE;
    g_variant_get(params, "(&s&s@s&sb)", &key, &command, &args_child, &origin, &is_main);
    std::shared_ptr<GVariant> args_variant(args_child, g_variant_unref);
    auto core = window->core.lock();
    if (!core) return TRUE;
    if (!keys_equal(key, core->call_key)) return TRUE;  // dropped: not from our extension

    Responder responder = make_responder(PageReply{ref_object(message), core});

    gsize args_size = 0;
    const char* args_text = g_variant_get_string(args_variant.get(), &args_size);
    if (args_size > kMaxCommandArgsBytes) {
        responder.reject(arguments_too_large_text(command, args_size, kMaxCommandArgsBytes));
        return TRUE;
    }
    CommandArgs args(std::string_view(args_text, args_size), std::move(args_variant));
    auto check = document_check(*window, *core, std::string_view(origin));
    CallSite site{command, window->label, window->label, origin, is_main != FALSE};
    queue_page_call(window->calls, core,
                    PageCallStart{std::move(site), std::move(args), std::move(responder), std::move(check)});
    return TRUE;
}

}  // namespace quelt::detail
