// Page menus on screen: a GtkMenu built from a PageMenu for a context menu, or a GtkMenuBar above a
// window's web view. The widgets are made anew from the menu whenever it changes, so the page's menu is the
// one truth. Main thread.
#include <memory>

#include "components/page_native.hpp"
#include "gtk/native_app.hpp"
#include "gtk/tray_status_item.hpp"
#include "quelt/tray.hpp"

namespace quelt::detail {

namespace {

// Item icons are scaled to this square side in pixels.
constexpr int kIconSide = 16;

// Who hears of a choice: the popup's caller, or (for a bar) the window's pages.
struct MenuSession {
    // One session is shared by every item of one menu through its ItemData; the menu's widgets
    // keep it alive.
    std::weak_ptr<AppCore> core;
    std::string label;  // the window the menu is over
    std::shared_ptr<PageMenu> menu;
    std::function<void(std::optional<std::string>)> on_done;  // popups only
    // Makes sure `on_done` runs at most once, whether an item is chosen or the popup is destroyed
    // unanswered.
    bool answered = false;

    void answer(std::optional<std::string> chosen) {
        if (answered || !on_done) return;
        answered = true;
        // on_done is moved out before it is called, so a call to answer from inside it finds
        // nothing left to run.
        auto done = std::move(on_done);
        done(std::move(chosen));
    }
};

// One per leaf item; free_item deletes it when the "activate" handler is disconnected with the
// widget.
struct ItemData {
    std::shared_ptr<MenuSession> session;
    std::string id;
    MenuAction action;
};

}  // namespace

// Edit actions become WebKit editing commands on the window's view. close_window goes through
// request_close, so CloseRequested can still prevent it. The lookup makes a reserved window if it
// has not been made yet.
void run_menu_action(const std::shared_ptr<AppCore>& core, const std::string& label, MenuAction action) {
    assert_main_thread();
    auto* window = find_native_window(*core, label);
    if (window == nullptr) return;
    const char* command = nullptr;
    switch (action) {
        case MenuAction::undo:
            command = WEBKIT_EDITING_COMMAND_UNDO;
            break;
        case MenuAction::redo:
            command = WEBKIT_EDITING_COMMAND_REDO;
            break;
        case MenuAction::cut:
            command = WEBKIT_EDITING_COMMAND_CUT;
            break;
        case MenuAction::copy:
            command = WEBKIT_EDITING_COMMAND_COPY;
            break;
        case MenuAction::paste:
            command = WEBKIT_EDITING_COMMAND_PASTE;
            break;
        case MenuAction::select_all:
            command = WEBKIT_EDITING_COMMAND_SELECT_ALL;
            break;
        case MenuAction::close_window:
            request_close(core, *window);
            return;
        case MenuAction::none:
            return;
    }
    // A window without a web view does nothing for edit actions.
    if (window->webview) webkit_web_view_execute_editing_command(window->webview, command);
}

namespace {

void on_item_activate(GtkMenuItem* widget, gpointer data) {
    assert_main_thread();
    auto* item = static_cast<ItemData*>(data);
    // The copy keeps the session alive even if the handlers free this item.
    auto session = item->session;  // the handlers below may destroy the item
    auto core = session->core.lock();
    if (!core) return;
    // Only items that the model marks as checkable copy GTK's toggled state back into the model,
    // so later rebuilds show it.
    if (GTK_IS_CHECK_MENU_ITEM(widget))
        if (auto* model = find_menu_item(session->menu->items, item->id); model && model->checked)
            model->checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget)) != FALSE;
    const std::string id = item->id;
    const MenuAction action = item->action;
    // A popup answers its caller. A bar item with no built-in action sends a click event to the
    // window's pages instead. Either way, the item's action runs afterwards.
    if (session->on_done) {
        session->answer(id);
    } else if (action == MenuAction::none) {
        (void)deliver_event(core, kMenuClickEvent, EventPayload{{"id", id}}, session->label);
    }
    run_menu_action(core, session->label, action);
}

void free_item(gpointer data, GClosure*) { delete static_cast<ItemData*>(data); }

// "Ctrl+Shift+Q" as GTK's key and modifiers; false when GTK has no such key.
bool gtk_accelerator(const std::string& accelerator, guint& key, GdkModifierType& mods) {
    auto keys = accelerator_keys(accelerator);
    if (!keys || keys->empty()) return false;
    std::string text;
    for (std::size_t i = 0; i + 1 < keys->size(); ++i) text += "<" + (*keys)[i] + ">";
    std::string name = keys->back();
    if (name.size() == 1) name[0] = static_cast<char>(g_ascii_tolower(name[0]));
    gtk_accelerator_parse((text + name).c_str(), &key, &mods);
    // If the key name is not recognised as given, parsing is tried once more with the whole name
    // lowercased.
    if (key == 0) {
        g_autofree char* lower = g_ascii_strdown(name.c_str(), -1);
        gtk_accelerator_parse((text + lower).c_str(), &key, &mods);
    }
    return key != 0;
}

// The icon must hold width×height×4 RGBA bytes with no row padding.
GtkWidget* icon_widget(const RgbaImage& icon) {
    assert_main_thread();
    // A copy the pixbuf owns: the image may be closed while the menu is up.
    g_autoptr(GBytes) bytes = g_bytes_new(icon.pixels, icon.bytes().size());
    g_autoptr(GdkPixbuf) full =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
    g_autoptr(GdkPixbuf) scaled = gdk_pixbuf_scale_simple(full, kIconSide, kIconSide, GDK_INTERP_BILINEAR);
    return gtk_image_new_from_pixbuf(scaled);
}

GtkWidget* build_menu_shell(GtkWidget* shell, const std::vector<PageMenuItem>& items,
                            const std::shared_ptr<MenuSession>& session, GtkAccelGroup* accels);

GtkWidget* build_item(const PageMenuItem& item, const std::shared_ptr<MenuSession>& session,
                      GtkAccelGroup* accels) {
    assert_main_thread();
    if (item.separator) return gtk_separator_menu_item_new();
    // An item whose model has a checked value becomes a check item, initially set to that value.
    GtkWidget* widget = item.checked ? gtk_check_menu_item_new() : gtk_menu_item_new();
    if (item.checked) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), *item.checked);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    if (item.icon && item.icon->pixels)
        gtk_box_pack_start(GTK_BOX(box), icon_widget(*item.icon), FALSE, FALSE, 0);
    // Text is shown as given: an "_" is a character, not a mnemonic marker.
    GtkWidget* label = gtk_accel_label_new(item.text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), widget);
    guint key = 0;
    GdkModifierType mods{};
    if (item.accelerator && gtk_accelerator(*item.accelerator, key, mods)) {
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
        // Items with submenus get no shortcut. Popups pass no accel group, so only bar items
        // respond to keyboard shortcuts.
        if (accels && !item.items)
            gtk_widget_add_accelerator(widget, "activate", accels, key, mods, GTK_ACCEL_VISIBLE);
    }
    gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(widget), box);
    gtk_widget_set_name(widget, item.id.c_str());
    gtk_widget_set_sensitive(widget, item.enabled);
    if (item.items) {
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget),
                                  build_menu_shell(gtk_menu_new(), *item.items, session, accels));
    } else {
        // Only leaf items get the handler; the new ItemData is freed by free_item when the signal
        // is disconnected.
        g_signal_connect_data(widget, "activate", G_CALLBACK(on_item_activate),
                              new ItemData{session, item.id, item.action}, free_item, GConnectFlags{});
    }
    return widget;
}

GtkWidget* build_menu_shell(GtkWidget* shell, const std::vector<PageMenuItem>& items,
                            const std::shared_ptr<MenuSession>& session, GtkAccelGroup* accels) {
    assert_main_thread();
    for (const auto& item : items)
        gtk_menu_shell_append(GTK_MENU_SHELL(shell), build_item(item, session, accels));
    gtk_widget_show_all(shell);
    return shell;
}

// The popup's session, kept by the menu widget; a menu destroyed unanswered answers null.
void free_session(gpointer data) {
    auto* session = static_cast<std::shared_ptr<MenuSession>*>(data);
    (*session)->answer(std::nullopt);
    delete session;
}

gboolean finish_popup(gpointer data) {
    assert_main_thread();
    // An item's "activate" comes right after the menu's "deactivate"; by now it has had its chance.
    gtk_widget_destroy(GTK_WIDGET(data));
    return G_SOURCE_REMOVE;
}

// Destruction waits until idle so that an item's "activate", which comes after "deactivate", still
// finds the menu; the reference keeps the menu alive until then.
void on_popup_deactivate(GtkMenuShell* menu, gpointer) {
    assert_main_thread();
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, finish_popup, g_object_ref(menu), g_object_unref);
}

// The accel group is removed from the window before our reference is dropped.
void remove_menu_bar(NativeWindow& window) {
    assert_main_thread();
    if (window.menu_bar) gtk_widget_destroy(window.menu_bar);
    if (window.menu_accels) {
        gtk_window_remove_accel_group(window.window, window.menu_accels);
        g_object_unref(window.menu_accels);
    }
    window.menu_bar = nullptr;
    window.menu_accels = nullptr;
    window.menu_bar_menu.reset();
    window.menu_bar_owner.clear();
}

void show_menu_bar(const std::shared_ptr<AppCore>& core, NativeWindow& window, std::shared_ptr<PageMenu> menu,
                   std::string owner) {
    assert_main_thread();
    // The bar is always rebuilt from nothing; a null or closed menu leaves the window with no bar.
    remove_menu_bar(window);
    if (!menu || menu->closed) return;
    // A bar session has no on_done, so its choices become click events and never answers.
    auto session = std::make_shared<MenuSession>(MenuSession{core, window.label, menu, nullptr});
    window.menu_accels = gtk_accel_group_new();
    gtk_window_add_accel_group(window.window, window.menu_accels);
    window.menu_bar = build_menu_shell(gtk_menu_bar_new(), menu->items, session, window.menu_accels);
    gtk_box_pack_start(window.layout, window.menu_bar, FALSE, FALSE, 0);
    window.menu_bar_menu = std::move(menu);
    window.menu_bar_owner = std::move(owner);
}

}  // namespace

// The menu opens at `at` when given, otherwise at the pointer's position in the view; if there is
// no pointer device, it opens at the view's corner. It is anchored to a 1×1 rectangle there.
Result<void> popup_page_menu(const std::shared_ptr<AppCore>& core, const std::string& label,
                             std::shared_ptr<PageMenu> menu, std::optional<MenuPoint> at,
                             std::function<void(std::optional<std::string>)> on_done) {
    assert_main_thread();
    auto* window = find_native_window(*core, label);
    if (window == nullptr) return fail("window not found");
    if (window->webview == nullptr) return fail("the window is not shown");
    GtkWidget* view = GTK_WIDGET(window->webview);
    GdkWindow* gdk = gtk_widget_get_window(view);
    if (gdk == nullptr || !gtk_widget_is_visible(view)) return fail("the window is not shown");
    GdkRectangle rect{0, 0, 1, 1};
    if (at) {
        rect.x = static_cast<int>(at->x);
        rect.y = static_cast<int>(at->y);
    } else {
        GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(view));
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (pointer) gdk_window_get_device_position(gdk, pointer, &rect.x, &rect.y, nullptr);
    }
    // An empty menu is answered null at once and reports success.
    if (menu->items.empty()) {
        on_done(std::nullopt);
        return {};
    }
    auto session = std::make_shared<MenuSession>(MenuSession{core, label, menu, std::move(on_done)});
    GtkWidget* popup = build_menu_shell(gtk_menu_new(), menu->items, session, nullptr);
    // The popup widget holds the session; when the widget is destroyed, free_session answers null
    // if nothing was chosen.
    g_object_set_data_full(G_OBJECT(popup), "quelt-menu-session", new std::shared_ptr<MenuSession>(session),
                           free_session);
    gtk_menu_attach_to_widget(GTK_MENU(popup), view, nullptr);
    g_signal_connect(popup, "deactivate", G_CALLBACK(on_popup_deactivate), nullptr);
    gtk_menu_popup_at_rect(GTK_MENU(popup), gdk, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                           nullptr);
    // A popup that is not visible means the pointer or keyboard grab failed. on_done is cleared
    // first, so free_session does not answer when the popup is destroyed.
    if (!gtk_widget_get_visible(popup)) {
        session->on_done = nullptr;  // the caller is told by the error instead
        gtk_widget_destroy(popup);
        return fail("the menu could not be opened: another program holds the pointer or the keyboard");
    }
    return {};
}

Result<void> set_window_menu_bar(const std::shared_ptr<AppCore>& core, const std::string& label,
                                 std::shared_ptr<PageMenu> menu, const std::string& owner) {
    assert_main_thread();
    auto* window = find_native_window(*core, label);
    if (window == nullptr) return fail("window not found");
    show_menu_bar(core, *window, std::move(menu), owner);
    return {};
}

// Windows and tray items are matched by the menu's address; each one that shows this menu is
// rebuilt from it.
void refresh_menu_views(const std::shared_ptr<AppCore>& core, const PageMenu& menu) {
    assert_main_thread();
    for (const auto& tray : core->resources.all_of<PageTray>())
        if (tray->native && tray->view->menu.get() == &menu)
            status_item_changed(*tray->native, TrayChange::menu);
    if (!core->native) return;
    for (auto& [label, window] : core->native->windows)
        if (window->menu_bar_menu.get() == &menu)
            show_menu_bar(core, *window, window->menu_bar_menu, window->menu_bar_owner);
}

// Releases the page's resources, then runs every component's release hook (which closes its
// notifications), then removes every bar whose menu that page owned.
void release_page_resources(const std::shared_ptr<AppCore>& core, const std::string& label) {
    assert_main_thread();
    auto released = core->resources.release_owner(label);
    for (const auto& release : core->page_released) release(label);
    if (!core->native) return;
    for (auto& [window_label, window] : core->native->windows)
        if (window->menu_bar_menu && window->menu_bar_owner == label) remove_menu_bar(*window);
}

}  // namespace quelt::detail
