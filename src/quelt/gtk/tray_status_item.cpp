// A tray as a StatusNotifierItem with a dbusmenu menu, spoken directly over GDBus: every call has a bound,
// a missing watcher is an error at once, and the icon travels as pixels (IconPixmap), no file or theme name.
// What it shows is read from its TrayView whenever the panel asks, and a change is announced with the
// item's signals, so the view is the one truth.
// Each tray has a connection of its own, so dropping the tray closes it and its name leaves the bus, which is
// how watchers learn that the item is gone.
#include "gtk/tray_status_item.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <atomic>

#include "components/page_native.hpp"
#include "gtk/dbus_connection.hpp"
#include "gtk/glib_handles.hpp"
#include "gtk/main_thread.hpp"
#include "quelt/tray.hpp"

namespace quelt::detail {

// Every tray exports the same object paths. This works because each tray has its own connection
// and its own bus name.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// Menu item icons are scaled to exactly this width and height, so an icon that is not square is
// stretched.
constexpr int kMenuIconSide = 16;

// Parsed once for each tray in publish_status_item. export_objects looks the interfaces up by
// kItemInterface and kMenuInterface, so those names must match this XML.
constexpr const char* kIntrospection = R"xml(<node>
<interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconThemePath" type="s" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewTitle"/><signal name="NewIcon"/><signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
</interface>
<interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout">
    <arg name="parentId" type="i" direction="in"/><arg name="recursionDepth" type="i" direction="in"/>
    <arg name="propertyNames" type="as" direction="in"/>
    <arg name="revision" type="u" direction="out"/><arg name="layout" type="(ia{sv}av)" direction="out"/>
  </method>
  <method name="GetGroupProperties">
    <arg name="ids" type="ai" direction="in"/><arg name="propertyNames" type="as" direction="in"/>
    <arg name="properties" type="a(ia{sv})" direction="out"/>
  </method>
  <method name="GetProperty">
    <arg name="id" type="i" direction="in"/><arg name="name" type="s" direction="in"/>
    <arg name="value" type="v" direction="out"/>
  </method>
  <method name="Event">
    <arg name="id" type="i" direction="in"/><arg name="eventId" type="s" direction="in"/>
    <arg name="data" type="v" direction="in"/><arg name="timestamp" type="u" direction="in"/>
  </method>
  <method name="EventGroup">
    <arg name="events" type="a(isvu)" direction="in"/><arg name="idErrors" type="ai" direction="out"/>
  </method>
  <method name="AboutToShow">
    <arg name="id" type="i" direction="in"/><arg name="needUpdate" type="b" direction="out"/>
  </method>
  <method name="AboutToShowGroup">
    <arg name="ids" type="ai" direction="in"/><arg name="updatesNeeded" type="ai" direction="out"/>
    <arg name="idErrors" type="ai" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated">
    <arg name="updatedProps" type="a(ia{sv})"/><arg name="removedProps" type="a(ias)"/>
  </signal>
  <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
  <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
</interface>
</node>)xml";

// One exported tray. Method calls reach it on the main thread through a weak pointer, so it may go away on
// any thread while a call is on its way.
struct StatusItem {
    // Weak, so a tray does not keep the application alive. Handlers run only while the core still
    // exists.
    std::weak_ptr<AppCore> core;
    // Shared with whoever made the tray. Every property request and menu call reads it afresh, and
    // after a change status_item_changed must be called so the panel reads it again.
    std::shared_ptr<TrayView> view;
    TrayHandlers handlers;
    // Filled by take_icon. It stays empty when there is no icon or the conversion fails, and the
    // panel is then sent an empty IconPixmap.
    std::optional<std::vector<std::uint8_t>> pixmap;  // the view's icon as the panel takes it
    std::uint32_t icon_width = 0;
    std::uint32_t icon_height = 0;
    // Bumped on every menu change. GetLayout answers with it and LayoutUpdated announces it.
    std::uint32_t revision = 1;  // of the menu's layout
    // Owned by the item and closed by the destructor.
    GDBusConnection* connection = nullptr;
    GLibPtr<GDBusNodeInfo, g_dbus_node_info_unref> node;
    // 0 means not registered. Registration can fail partway, leaving one id set, so the destructor
    // checks each one separately.
    guint item_registration = 0;
    guint menu_registration = 0;

    StatusItem() = default;
    StatusItem(const StatusItem&) = delete;
    StatusItem& operator=(const StatusItem&) = delete;
    ~StatusItem() {
        // Both calls are safe off the main thread; closing drops our names from the bus.
        if (item_registration != 0) g_dbus_connection_unregister_object(connection, item_registration);
        if (menu_registration != 0) g_dbus_connection_unregister_object(connection, menu_registration);
        // A null connection means publishing failed before connecting, so there is nothing to
        // close.
        if (connection == nullptr) return;
        // Closing waits for the bus (bounded by dbus_timeout_ms): a page that leaves with its trays must not
        // hold every window up meanwhile, so the main thread hands that wait to a worker.
        if (auto owner = core.lock(); owner && t_is_main_thread) {
            try {
                // The lambda takes over the raw connection pointer. The item is being destroyed
                // and no longer touches it.
                owner->runtime.spawn([closing = connection] { close_connection(closing); });
                return;
            } catch (const std::exception&) {  // no worker to be had: close here after all
            }
        }
        close_connection(connection);
    }
};

namespace {

using ItemRef = std::weak_ptr<StatusItem>;

// The registration user data is a heap-allocated weak reference. Once the tray is dropped, lock
// returns null and callers answer as for a vanished object.
std::shared_ptr<StatusItem> item_of(gpointer data) { return static_cast<ItemRef*>(data)->lock(); }

// Rebuilds the cached pixels from the view. Clearing first means a missing icon or a failed
// conversion never leaves a stale icon behind. Width and height are set only when a pixmap exists,
// so they are 0 whenever it is absent.
void take_icon(StatusItem& item) {
    item.pixmap.reset();
    item.icon_width = item.icon_height = 0;
    if (!item.view->icon) return;
    item.pixmap = argb32_pixmap(*item.view->icon);
    if (item.pixmap) {
        item.icon_width = item.view->icon->width;
        item.icon_height = item.view->icon->height;
    }
}

// A closed or absent menu counts as empty. The static empty vector keeps the returned reference
// valid in that case.
const std::vector<PageMenuItem>& menu_items(const StatusItem& item) {
    static const std::vector<PageMenuItem> none;
    const auto& menu = item.view->menu;
    return menu && !menu->closed ? menu->items : none;
}

bool has_menu(const StatusItem& item) { return !menu_items(item).empty(); }

GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// Builds a list with one (width, height, ARGB bytes) entry, or an empty list when there is no
// pixmap. g_variant_new_fixed_array copies the bytes, so the variant does not depend on the cached
// vector.
GVariant* icon_pixmaps(const StatusItem& item) {
    if (!item.pixmap) return empty_pixmaps();
    GVariant* bytes =
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, item.pixmap->data(), item.pixmap->size(), 1);
    GVariant* one = g_variant_new("(ii@ay)", static_cast<gint32>(item.icon_width),
                                  static_cast<gint32>(item.icon_height), bytes);
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &one, 1);
}

// A visible tray reports "Active" and a hidden one "Passive".
const char* status_text(const StatusItem& item) { return item.view->visible ? "Active" : "Passive"; }

// Returns a floating variant for a known property, built from the view at the moment of asking. It
// returns null for any other name, which get_property turns into an error. The icon properties
// that are not used answer an empty string or an empty pixmap list.
GVariant* item_property(const StatusItem& item, std::string_view name) {
    const TrayView& v = *item.view;
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(v.id.c_str());
    if (name == "Title") return g_variant_new_string(v.title.c_str());
    if (name == "Status") return g_variant_new_string(status_text(item));
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconPixmap") return icon_pixmaps(item);
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return empty_pixmaps();
    if (name == "IconThemePath" || name == "IconName" || name == "OverlayIconName" ||
        name == "AttentionIconName" || name == "AttentionMovieName")
        return g_variant_new_string("");
    if (name == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), v.tooltip.c_str(), "");
    // A tray without a menu has nothing to open: its left click is the page's.
    if (name == "ItemIsMenu") return g_variant_new_boolean(v.menu_on_left_click && has_menu(item));
    if (name == "Menu") return g_variant_new_object_path(kMenuPath);
    return nullptr;
}

// The menu object's own properties have fixed values that do not depend on the tray.
GVariant* menu_property(std::string_view name) {
    if (name == "Version") return g_variant_new_uint32(3);
    if (name == "TextDirection") return g_variant_new_string("ltr");
    if (name == "Status") return g_variant_new_string("normal");
    if (name == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    return nullptr;
}

// Serves both interfaces and picks between them by interface name. A tray that has gone away, or a
// property name neither table knows, gets an unknown-property error.
GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                       const gchar* name, GError** error, gpointer data) {
    assert_main_thread();
    auto item = item_of(data);
    GVariant* value = nullptr;
    if (item) {
        value =
            std::string_view(interface) == kItemInterface ? item_property(*item, name) : menu_property(name);
    }
    if (value == nullptr)
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return value;
}

// The menu as dbusmenu numbers it, taken anew for each call: the page may change the menu at any time.
struct Numbered {
    // Item number n sits at index n-1, and number 0 stands for the root. With three items, at(3)
    // gives items[2], at(4) gives null, and known(0) is true even though at(0) is null.
    std::vector<NumberedMenuItem> items;

    explicit Numbered(const StatusItem& item) : items(number_menu_items(menu_items(item))) {}
    const PageMenuItem* at(gint32 number) const {
        if (number < 1 || static_cast<std::size_t>(number) > items.size()) return nullptr;
        return items[static_cast<std::size_t>(number) - 1].item;
    }
    bool known(gint32 number) const { return number == 0 || at(number) != nullptr; }
};

// An absent or empty list of property names means every property is wanted.
bool wanted(GVariant* names, const char* name) {
    if (names == nullptr || g_variant_n_children(names) == 0) return true;
    for (std::size_t i = 0; i < g_variant_n_children(names); ++i) {
        const gchar* each = nullptr;
        // "&s" borrows the string from the variant without copying it.
        g_variant_get_child(names, i, "&s", &each);
        if (std::string_view(each) == name) return true;
    }
    return false;
}

// An item's icon as dbusmenu's "icon-data": a small PNG.
GVariant* icon_data(const RgbaImage& icon) {
    // g_bytes_new copies the pixels. They are read as 8-bit RGBA with alpha and a row stride of
    // width*4, so an image with pixels in any other form would come out wrong.
    g_autoptr(GBytes) bytes = g_bytes_new(icon.pixels, icon.bytes().size());
    g_autoptr(GdkPixbuf) full =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
    g_autoptr(GdkPixbuf) scaled =
        gdk_pixbuf_scale_simple(full, kMenuIconSide, kMenuIconSide, GDK_INTERP_BILINEAR);
    gchar* png = nullptr;
    gsize size = 0;
    // A failed scale or PNG encode returns null. The add lambda in properties_of then leaves
    // "icon-data" out.
    if (scaled == nullptr || !gdk_pixbuf_save_to_buffer(scaled, &png, &size, "png", nullptr, nullptr))
        return nullptr;
    // The variant takes ownership of the PNG buffer and frees it with g_free when it is released.
    return g_variant_new_from_data(G_VARIANT_TYPE_BYTESTRING, png, size, TRUE, g_free, png);
}

// A null entry means the root. Each value is built as a floating variant. add skips nulls and
// sinks and frees a value that was not asked for, so no reference leaks either way.
GVariant* properties_of(const PageMenuItem* entry, GVariant* names) {
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    auto add = [&](const char* name, GVariant* value) {
        if (value == nullptr) return;
        if (wanted(names, name))
            g_variant_builder_add(&props, "{sv}", name, value);
        else
            g_variant_unref(g_variant_ref_sink(value));  // a floating value nobody asked for
    };
    if (entry == nullptr) {  // the root
        add("children-display", g_variant_new_string("submenu"));
    } else if (entry->separator) {
        add("type", g_variant_new_string("separator"));
        add("visible", g_variant_new_boolean(TRUE));
    } else {
        add("type", g_variant_new_string("standard"));
        // The label goes through dbusmenu_label before export rather than being sent as it stands.
        add("label", g_variant_new_string(dbusmenu_label(entry->text).c_str()));
        add("enabled", g_variant_new_boolean(entry->enabled));
        add("visible", g_variant_new_boolean(TRUE));
        if (entry->accelerator) {
            // An accelerator that accelerator_keys cannot turn into keys adds no shortcut.
            // Otherwise "shortcut" is a list holding a single combination.
            if (auto keys = accelerator_keys(*entry->accelerator)) {
                std::vector<const gchar*> texts;
                for (const auto& key : *keys) texts.push_back(key.c_str());
                GVariant* combo = g_variant_new_strv(texts.data(), static_cast<gssize>(texts.size()));
                add("shortcut", g_variant_new_array(G_VARIANT_TYPE("as"), &combo, 1));
            }
        }
        // Having a checked value makes the item a checkmark item, and that value gives its state
        // (1 or 0).
        if (entry->checked) {
            add("toggle-type", g_variant_new_string("checkmark"));
            add("toggle-state", g_variant_new_int32(*entry->checked ? 1 : 0));
        }
        if (entry->items) add("children-display", g_variant_new_string("submenu"));
        // wanted is checked before icon_data, so the PNG is encoded only when "icon-data" was
        // asked for.
        if (entry->icon && entry->icon->pixels && wanted(names, "icon-data"))
            add("icon-data", icon_data(*entry->icon));
    }
    return g_variant_builder_end(&props);
}

// Builds the (id, properties, children) tree recursively. A depth of 0 gives no children. A
// positive depth shrinks by one per level, and a negative depth stays negative, so the whole tree
// is sent. Example: depth 1 from the root gives the root's children with depth 0, so no
// grandchildren. Finding children scans every numbered item each time.
GVariant* layout_of(const Numbered& numbered, gint32 number, gint32 depth, GVariant* names) {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (depth != 0) {
        for (std::size_t i = 0; i < numbered.items.size(); ++i)
            if (numbered.items[i].parent == number)
                g_variant_builder_add(
                    &children, "v",
                    layout_of(numbered, static_cast<gint32>(i + 1), depth < 0 ? depth : depth - 1, names));
    }
    // For number 0, at gives null, so the root's properties are used.
    return g_variant_new("(i@a{sv}av)", number, properties_of(numbered.at(number), names), &children);
}

// A click on an enabled item goes to the handler, after the caller has its answer.
void deliver_click(const std::shared_ptr<StatusItem>& item, gint32 number) {
    assert_main_thread();
    // Numbering the menu afresh means the number is resolved against the menu as it is now.
    const PageMenuItem* entry = Numbered(*item).at(number);
    auto core = item->core.lock();
    // Separators, submenu parents and disabled items do nothing, and neither does anything once
    // the core is gone. A non-null entry implies the menu exists and is open, so menu below is
    // non-null.
    if (!entry || entry->separator || entry->items || !entry->enabled || !core) return;
    const auto menu = item->view->menu;  // the handler may take it off the tray
    // The handler gets a copy that already carries the toggled state, even if it then changes the
    // menu.
    PageMenuItem chosen = *entry;
    if (chosen.checked) {
        chosen.checked = !*chosen.checked;
        // The toggle is written back to the model by id, and every view showing the menu is
        // refreshed.
        if (auto* model = find_menu_item(menu->items, chosen.id)) model->checked = chosen.checked;
        refresh_menu_views(core, *menu);
    }
    if (item->handlers.on_menu_click) item->handlers.on_menu_click(core, chosen);
}

// Handles every dbusmenu method against a Numbered snapshot taken once for the call, so all ids in
// one call refer to the same menu.
void on_menu_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    assert_main_thread();
    auto item = item_of(data);
    // A call that arrives after the tray was dropped is refused as an unknown object.
    if (!item) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, "gone");
        return;
    }
    const std::string_view name = method;
    const Numbered numbered(*item);
    if (name == "GetLayout") {
        gint32 parent = 0, depth = 0;
        g_autoptr(GVariant) names = nullptr;
        g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
        // Only the parent is checked. A depth of any size is accepted.
        if (!numbered.known(parent)) {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                  "no menu item %d", parent);
            return;
        }
        GVariant* layout = layout_of(numbered, parent, depth, names);
        // The floating layout is consumed by the "@" in the reply.
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(u@(ia{sv}av))", item->revision, layout));
    } else if (name == "GetGroupProperties") {
        g_autoptr(GVariant) ids = nullptr;
        g_autoptr(GVariant) names = nullptr;
        g_variant_get(parameters, "(@ai@as)", &ids, &names);
        GVariantBuilder out;
        g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
        auto add = [&](gint32 number) {
            // In GetGroupProperties, ids that are not known are left out of the answer instead of
            // failing the call.
            if (numbered.known(number))
                g_variant_builder_add(&out, "(i@a{sv})", number, properties_of(numbered.at(number), names));
        };
        // An empty id list means every item: numbers 0 through size, so the root is included.
        if (g_variant_n_children(ids) == 0) {
            for (std::size_t i = 0; i <= numbered.items.size(); ++i) add(static_cast<gint32>(i));
        } else {
            for (std::size_t i = 0; i < g_variant_n_children(ids); ++i) {
                gint32 number = 0;
                g_variant_get_child(ids, i, "i", &number);
                add(number);
            }
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
    } else if (name == "GetProperty") {
        gint32 number = 0;
        const gchar* property = nullptr;
        g_variant_get(parameters, "(i&s)", &number, &property);
        // Asking for a single name makes properties_of build just that property, which avoids
        // encoding an icon nobody wanted.
        const gchar* only[] = {property, nullptr};
        g_autoptr(GVariant) names = g_variant_ref_sink(g_variant_new_strv(only, 1));
        g_autoptr(GVariant) value = nullptr;
        if (numbered.known(number)) {
            g_autoptr(GVariant) props = g_variant_ref_sink(properties_of(numbered.at(number), names));
            // Returns null when the item does not have that property, for example toggle-state on
            // an item that cannot be checked. The caller then gets an error.
            value = g_variant_lookup_value(props, property, nullptr);
        }
        if (value == nullptr) {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                  "menu item %d has no property %s", number, property);
            return;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    } else if (name == "Event") {
        gint32 number = 0;
        const gchar* event = nullptr;
        // The data and timestamp are skipped by passing null for them.
        g_variant_get(parameters, "(i&svu)", &number, &event, nullptr, nullptr);
        if (!numbered.known(number)) {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                  "no menu item %d", number);
            return;
        }
        // Only "clicked" acts. Any other event on a known item is acknowledged and ignored.
        const bool clicked = std::string_view(event) == "clicked";
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (clicked) deliver_click(item, number);
    } else if (name == "EventGroup") {
        g_autoptr(GVariantIter) events = nullptr;
        g_variant_get(parameters, "(a(isvu))", &events);
        GVariantBuilder errors;
        g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
        std::vector<gint32> clicks;
        gint32 number = 0;
        const gchar* event = nullptr;
        // Unknown ids go back in idErrors. Clicks are collected and delivered only after the
        // reply, in the order they arrived.
        while (g_variant_iter_next(events, "(i&svu)", &number, &event, nullptr, nullptr)) {
            if (!numbered.known(number))
                g_variant_builder_add(&errors, "i", number);
            else if (std::string_view(event) == "clicked")
                clicks.push_back(number);
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
        for (gint32 click : clicks) deliver_click(item, click);
    } else if (name == "AboutToShow") {
        // The menu is read afresh on every request, so there is never an update for the panel to
        // wait for.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else if (name == "AboutToShowGroup") {
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                      g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
    } else {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                              "no method %s", method);
    }
}

// Scroll maps to no button, so it is acknowledged without a click being sent.
std::optional<TrayButton> button_of(std::string_view method) {
    if (method == "Activate") return TrayButton::left;
    if (method == "SecondaryActivate") return TrayButton::middle;
    if (method == "ContextMenu") return TrayButton::right;
    return std::nullopt;  // Scroll
}

// The caller is answered at once, even when the tray has gone away or has no icon handler. The
// handler runs afterwards on the main thread.
void on_item_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                  GDBusMethodInvocation* invocation, gpointer data) {
    assert_main_thread();
    g_dbus_method_invocation_return_value(invocation, nullptr);
    auto item = item_of(data);
    if (!item || !item->handlers.on_icon_click) return;
    auto button = button_of(method);
    auto core = item->core.lock();
    if (button && core) item->handlers.on_icon_click(core, *button);
}

// The destroy callback for each registration's user data. Each registration owns its own ItemRef,
// so this runs once per registration.
void free_ref(gpointer data) { delete static_cast<ItemRef*>(data); }

// Registers the item and menu objects on the tray's connection. The vtables are static because
// they must outlive the registrations. If the menu registration fails, the item registration stays
// and ~StatusItem undoes it.
[[nodiscard]] Result<void> export_objects(const std::shared_ptr<StatusItem>& item) {
    g_autoptr(GError) error = nullptr;
    static const GDBusInterfaceVTable item_vtable{on_item_call, get_property, nullptr, {}};
    static const GDBusInterfaceVTable menu_vtable{on_menu_call, get_property, nullptr, {}};
    item->item_registration = g_dbus_connection_register_object(
        item->connection, kItemPath, g_dbus_node_info_lookup_interface(item->node.get(), kItemInterface),
        &item_vtable, new ItemRef(item), free_ref, &error);
    if (item->item_registration == 0) return glib_fail(error, "cannot export the tray item");
    item->menu_registration = g_dbus_connection_register_object(
        item->connection, kMenuPath, g_dbus_node_info_lookup_interface(item->node.get(), kMenuInterface),
        &menu_vtable, new ItemRef(item), free_ref, &error);
    if (item->menu_registration == 0) return glib_fail(error, "cannot export the tray menu");
    return {};
}

// Makes a synchronous call bounded by dbus_timeout_ms. NO_AUTO_START makes a missing destination
// fail at once instead of being started. On success the caller owns the reply.
[[nodiscard]] Result<GVariant*> call_bounded(GDBusConnection* connection, const char* destination,
                                             const char* path, const char* interface, const char* method,
                                             GVariant* parameters) {
    g_autoptr(GError) error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(connection, destination, path, interface, method, parameters, nullptr,
                                    G_DBUS_CALL_FLAGS_NO_AUTO_START, dbus_timeout_ms, nullptr, &error);
    if (reply == nullptr) return glib_fail(error);
    return reply;
}

// The name watchers know the item by: the StatusNotifierItem convention, unique within this process.
std::string item_bus_name() {
    // Atomic because trays are published from worker threads. Example: the second tray of process
    // 4242 gets org.kde.StatusNotifierItem-4242-2.
    static std::atomic<unsigned> serial{0};
    return "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
}

// Claims the item's bus name, then names it to the StatusNotifierWatcher. Any RequestName answer
// other than 1 is treated as failure, and no watcher on the bus is an immediate error.
[[nodiscard]] Result<void> publish(StatusItem& item) {
    const std::string name = item_bus_name();
    auto owned = call_bounded(item.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name.c_str(), 4u));
    if (!owned) return fail("cannot own " + name + ": " + owned.error().message);
    // Takes ownership of the reply so it is freed on every path.
    g_autoptr(GVariant) owned_reply = *owned;
    guint32 answer = 0;
    g_variant_get(owned_reply, "(u)", &answer);
    if (answer != 1) return fail("cannot own " + name + " (answer " + std::to_string(answer) + ")");
    auto registered = call_bounded(item.connection, kWatcherName, kWatcherPath, kWatcherName,
                                   "RegisterStatusNotifierItem", g_variant_new("(s)", name.c_str()));
    if (!registered) return fail("no StatusNotifierWatcher took the tray: " + registered.error().message);
    // Kept only so g_autoptr frees the reply.
    [[maybe_unused]] g_autoptr(GVariant) registered_reply = *registered;
    return {};
}

// A null destination broadcasts the signal to everyone listening on the bus.
void emit(StatusItem& item, const char* path, const char* interface, const char* signal,
          GVariant* parameters) {
    // Queued on the connection's own thread; it never waits for the bus.
    g_dbus_connection_emit_signal(item.connection, nullptr, path, interface, signal, parameters, nullptr);
}

}  // namespace

// Runs on the caller's thread and makes blocking bus calls. The steps are: find the address, parse
// the introspection data, connect, export the objects on the main thread, then claim the name and
// register with the watcher. Exporting comes before publishing, so the objects already answer when
// the watcher learns the name. On any failure the returned error drops the item, and its
// destructor undoes what was done.
Result<std::shared_ptr<StatusItem>> publish_status_item(const AppHandle& app, std::shared_ptr<TrayView> view,
                                                        TrayHandlers handlers) {
    auto address = session_bus_address();
    if (!address) return std::unexpected(address.error());
    auto item = std::make_shared<StatusItem>();
    item->core = core_of(app);
    item->view = std::move(view);
    item->handlers = std::move(handlers);
    g_autoptr(GError) error = nullptr;
    item->node.reset(g_dbus_node_info_new_for_xml(kIntrospection, &error));
    if (item->node == nullptr) return glib_fail(error, "tray introspection data");

    auto connection = connect_bounded(*address);
    if (!connection) return std::unexpected(connection.error());
    // From here on, the destructor closes the connection if a later step fails.
    item->connection = *connection;

    // Exported from the main thread, so that GDBus hands every call to the main loop; the view is the main
    // thread's from here on.
    Result<void> exported = fail("the event loop is gone");
    auto ran = app.invoke([&] {
        // The icon cache is built on the main thread, which owns the view from here on.
        take_icon(*item);
        exported = export_objects(item);
    });
    if (!ran) return std::unexpected(ran.error());
    if (!exported) return std::unexpected(exported.error());

    if (auto published = publish(*item); !published) return std::unexpected(published.error());
    return item;
}

// Must run on the main thread. It only announces a change, and the panel then reads the properties
// again. An icon change rebuilds the cache first so the panel reads the new pixels.
void status_item_changed(StatusItem& item, TrayChange change) {
    assert_main_thread();
    switch (change) {
        case TrayChange::title:
            emit(item, kItemPath, kItemInterface, "NewTitle", nullptr);
            break;
        case TrayChange::tooltip:
            emit(item, kItemPath, kItemInterface, "NewToolTip", nullptr);
            break;
        case TrayChange::icon:
            take_icon(item);
            emit(item, kItemPath, kItemInterface, "NewIcon", nullptr);
            break;
        case TrayChange::status:
            emit(item, kItemPath, kItemInterface, "NewStatus", g_variant_new("(s)", status_text(item)));
            break;
        case TrayChange::menu:
            // The new revision goes out with parent 0, meaning the whole menu from the root.
            ++item.revision;
            emit(item, kMenuPath, kMenuInterface, "LayoutUpdated", g_variant_new("(ui)", item.revision, 0));
            [[fallthrough]];  // whether the icon opens a menu may follow the menu
        case TrayChange::menu_on_left_click: {
            // No signal of its own: the standard properties' change tells the panel.
            GVariantBuilder changed;
            g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
            // ItemIsMenu depends on both menu_on_left_click and whether the menu has items, so
            // either kind of change reports it.
            g_variant_builder_add(&changed, "{sv}", "ItemIsMenu", item_property(item, "ItemIsMenu"));
            emit(item, kItemPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                 g_variant_new("(sa{sv}as)", kItemInterface, &changed, nullptr));
            break;
        }
    }
}

}  // namespace quelt::detail

namespace quelt {

// Builds the application's own tray from a config. Only each entry's id, text, enabled state and
// accelerator are copied into the menu, and there is no icon-click handler, so icon clicks do
// nothing for this tray. Publishing blocks the calling thread.
[[nodiscard]] Result<TrayIcon> build_tray(const AppHandle& app, TrayConfig config) {
    if (config.id.empty()) return fail("a tray needs an id");
    if (tray_by_id(app, config.id)) return fail("a tray with the id " + config.id + " exists");
    auto view = std::make_shared<detail::TrayView>();
    view->id = config.id;
    view->title = std::move(config.title);
    view->tooltip = std::move(config.tooltip);
    view->icon = std::move(config.icon);  // one the tray cannot take shows as none
    view->menu_on_left_click = config.menu_on_left_click;
    // A menu always exists. With no entries it is empty, so ItemIsMenu is false.
    view->menu = std::make_shared<detail::PageMenu>();
    for (auto& entry : config.menu.items) {
        detail::PageMenuItem item;
        item.id = std::move(entry.id);
        item.text = std::move(entry.text);
        item.enabled = entry.enabled;
        item.accelerator = std::move(entry.accelerator);
        view->menu->items.push_back(std::move(item));
    }
    detail::TrayHandlers handlers;
    if (config.on_menu_event)
        handlers.on_menu_click = [handler = std::move(config.on_menu_event)](
                                     const std::shared_ptr<detail::AppCore>& core,
                                     const detail::PageMenuItem& item) {
            // The menu handler receives only the clicked item's id, wrapped with a handle to the
            // application.
            handler(AppHandle(core), MenuEvent{item.id});
        };
    auto item = detail::publish_status_item(app, std::move(view), std::move(handlers));
    if (!item) return std::unexpected(item.error());
    TrayIcon tray(config.id, std::move(*item));
    // The id is checked again after publishing, since the earlier check came before the blocking
    // bus calls.
    if (!detail::register_tray(app, tray)) return fail("a tray with the id " + tray.id() + " exists");
    return tray;
}

}  // namespace quelt
