// File choosers for pages on GtkFileChooserNative. The chooser belongs to its window (NativeWindow::
// file_dialog): whatever ends first, the user's answer, the page leaving or the window going, ends it, and
// the caller hears exactly once. Main thread.
#include <filesystem>
#include <system_error>

#include "gtk/file_dialog_native.hpp"
#include "gtk/glib_handles.hpp"
#include "gtk/native_app.hpp"

namespace quelt::detail {

struct FileDialogSession {
    std::weak_ptr<AppCore> core;
    std::string label;  // the window it is modal to
    GObjectPtr<GtkFileChooserNative> chooser;
    gulong response_handler = 0;
    FileDialogDone on_done;

    FileDialogSession() = default;
    FileDialogSession(const FileDialogSession&) = delete;
    FileDialogSession& operator=(const FileDialogSession&) = delete;

    void answer(std::optional<std::vector<std::string>> chosen) {
        if (!on_done) return;
        auto done = std::move(on_done);
        on_done = nullptr;
        done(std::move(chosen));
    }

    // The chooser goes with its session, so that no response can reach a session that is gone; a caller
    // still waiting hears "cancelled".
    ~FileDialogSession() {
        assert_main_thread();
        if (chooser) {
            if (response_handler != 0) g_signal_handler_disconnect(chooser.get(), response_handler);
            gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(chooser.get()));
        }
        try {
            answer(std::nullopt);
        } catch (...) {
            // A destructor must not throw; the responder then answers the page for itself.
        }
    }
};

namespace {

GtkFileChooserAction chooser_action(FileDialogMode mode) {
    switch (mode) {
        case FileDialogMode::open_directories:
            return GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
        case FileDialogMode::save:
            return GTK_FILE_CHOOSER_ACTION_SAVE;
        case FileDialogMode::open_files:
            break;
    }
    return GTK_FILE_CHOOSER_ACTION_OPEN;
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
    assert_main_thread();
    for (const auto& wanted : filters) {
        GtkFileFilter* filter = gtk_file_filter_new();  // floating: the chooser takes it
        gtk_file_filter_set_name(filter, wanted.name.c_str());
        for (const auto& extension : wanted.extensions)
            gtk_file_filter_add_pattern(filter, extension_pattern(extension).c_str());
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

// Where the chooser starts: in a directory the path names, else in its parent with the file picked (open)
// or its name proposed (save); a bare name is save's proposal in the chooser's own start folder.
void apply_default_path(GtkFileChooser* chooser, const FileDialogOptions& options) {
    assert_main_thread();
    const std::string& path = options.default_path;
    if (path.empty()) return;
    if (path.front() != '/') {
        gtk_file_chooser_set_current_name(chooser, path.c_str());
        return;
    }
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        gtk_file_chooser_set_current_folder(chooser, path.c_str());
        return;
    }
    const std::filesystem::path file(path);
    if (options.mode != FileDialogMode::save || std::filesystem::exists(file, error)) {
        gtk_file_chooser_set_filename(chooser, path.c_str());
        return;
    }
    gtk_file_chooser_set_current_folder(chooser, file.parent_path().c_str());
    gtk_file_chooser_set_current_name(chooser, file.filename().c_str());
}

std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
    assert_main_thread();
    std::vector<std::string> paths;
    GSList* files = gtk_file_chooser_get_files(chooser);
    for (GSList* at = files; at != nullptr; at = at->next) {
        // A chooser that is local-only (GTK's default) gives only files with a path; one without could not
        // be opened by the page's path anyway.
        g_autofree char* path = g_file_get_path(G_FILE(at->data));
        if (path != nullptr) paths.emplace_back(path);
    }
    g_slist_free_full(files, g_object_unref);
    return paths;
}

gboolean drop_session(gpointer) { return G_SOURCE_REMOVE; }

void free_session(gpointer data) { delete static_cast<std::shared_ptr<FileDialogSession>*>(data); }

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    assert_main_thread();
    auto* session = static_cast<FileDialogSession*>(data);
    std::optional<std::vector<std::string>> chosen;
    if (response == GTK_RESPONSE_ACCEPT) chosen = chosen_paths(GTK_FILE_CHOOSER(dialog));
    session->answer(std::move(chosen));
    auto core = session->core.lock();
    if (!core) return;
    auto* window = find_native_window(*core, session->label);
    if (window == nullptr || window->file_dialog.get() != session) return;
    // The window is free for another chooser at once; this one is destroyed after its signal has returned.
    auto* kept = new std::shared_ptr<FileDialogSession>(std::move(window->file_dialog));
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, drop_session, kept, free_session);
}

}  // namespace

Result<void> present_file_dialog(const std::shared_ptr<AppCore>& core, const std::string& label,
                                 FileDialogOptions options, FileDialogDone on_done) {
    assert_main_thread();
    auto* window = find_native_window(*core, label);
    if (window == nullptr) return fail("window not found");
    if (window->file_dialog) return fail(std::string(kFileDialogAlreadyOpenText));

    const std::string title = file_dialog_title(options);
    auto session = std::make_shared<FileDialogSession>();
    session->core = core;
    session->label = label;
    session->on_done = std::move(on_done);
    session->chooser.reset(gtk_file_chooser_native_new(title.c_str(), window->window,
                                                       chooser_action(options.mode), nullptr, nullptr));
    auto* native = GTK_NATIVE_DIALOG(session->chooser.get());
    auto* chooser = GTK_FILE_CHOOSER(session->chooser.get());
    gtk_native_dialog_set_modal(native, TRUE);
    gtk_file_chooser_set_select_multiple(chooser, options.multiple ? TRUE : FALSE);
    if (options.mode == FileDialogMode::save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    add_filters(chooser, options.filters);
    apply_default_path(chooser, options);
    session->response_handler = g_signal_connect(native, "response", G_CALLBACK(on_response), session.get());
    window->file_dialog = session;
    gtk_native_dialog_show(native);
    return {};
}

void close_file_dialog(NativeWindow& window) {
    assert_main_thread();
    // The session's destructor destroys the chooser and answers the caller.
    window.file_dialog.reset();
}

}  // namespace quelt::detail
