// The floor for a page's command round trip: a bare GTK window with one web view whose page posts to a
// script-message handler that answers at once with the same small object the shell answers to
// "voice_platform". The page reports its statistics through a second handler; they are printed as one line
// "RESULT <json>" on standard output.
// usage: bare_roundtrip <page.html>   (the page is loaded with the base address http://127.0.0.1/)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

constexpr const char* kCallHandler = "roundtrip";
constexpr const char* kReportHandler = "report";
constexpr const char* kAnswer =
    R"({"os":"linux","wayland":false,"mascotSupported":true,"shortcutSupported":true})";
constexpr guint kGiveUpSeconds = 300;  // a page that never reports must not hang the benchmark

int g_status = 1;

gboolean on_call(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
    JSCValue* answer = jsc_value_new_from_json(jsc_value_get_context(value), kAnswer);
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

void on_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
    std::printf("RESULT %s\n", text ? text : "null");
    std::fflush(stdout);
    g_free(text);
    g_status = 0;
    gtk_main_quit();
}

gboolean give_up(gpointer) {
    std::fprintf(stderr, "bare_roundtrip: no report within %u s\n", kGiveUpSeconds);
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <page.html>\n", argv[0]);
        return 2;
    }
    char* page = nullptr;
    GError* error = nullptr;
    if (!g_file_get_contents(argv[1], &page, nullptr, &error)) {
        std::fprintf(stderr, "bare_roundtrip: %s\n", error->message);
        g_error_free(error);
        return 2;
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "bare_roundtrip: cannot open the display\n");
        return 1;
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kCallHandler, nullptr);
    g_signal_connect(content, "script-message-with-reply-received::roundtrip", G_CALLBACK(on_call), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, kReportHandler);
    g_signal_connect(content, "script-message-received::report", G_CALLBACK(on_report), nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    GtkWidget* view =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, "http://127.0.0.1/");
    gtk_widget_show_all(window);
    g_timeout_add_seconds(kGiveUpSeconds, give_up, nullptr);
    gtk_main();

    g_free(page);
    g_object_unref(content);
    return g_status;
}
