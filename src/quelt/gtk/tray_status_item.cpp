// A tray as a StatusNotifierItem with a dbusmenu menu, spoken directly over GDBus: every call has a bound,
// a missing watcher is an error at once, and the icon travels as pixels (IconPixmap), no file or theme name.
// Each tray has a connection of its own, so dropping the tray closes it and its name leaves the bus, which is
// how watchers learn that the item is gone.
#include <unistd.h>

#include <atomic>

#include "core/app_core.hpp"
#include "gtk/dbus_connection.hpp"
#include "gtk/glib_handles.hpp"
#include "quelt/tray.hpp"

namespace quelt {

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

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
    std::weak_ptr<detail::AppCore> core;
    TrayConfig config;  // its icon is not used after the build: `pixmap` holds the copy
    std::optional<std::vector<std::uint8_t>> pixmap;
    std::uint32_t icon_width = 0;
    std::uint32_t icon_height = 0;
    GDBusConnection* connection = nullptr;
    detail::GLibPtr<GDBusNodeInfo, g_dbus_node_info_unref> node;
    guint item_registration = 0;
    guint menu_registration = 0;

    StatusItem() = default;
    StatusItem(const StatusItem&) = delete;
    StatusItem& operator=(const StatusItem&) = delete;
    ~StatusItem() {
        // Both calls are safe off the main thread; closing drops our names from the bus at once.
        if (item_registration != 0) g_dbus_connection_unregister_object(connection, item_registration);
        if (menu_registration != 0) g_dbus_connection_unregister_object(connection, menu_registration);
        if (connection != nullptr) detail::close_connection(connection);
    }
};

using ItemRef = std::weak_ptr<StatusItem>;

std::shared_ptr<StatusItem> item_of(gpointer data) { return static_cast<ItemRef*>(data)->lock(); }

GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

GVariant* icon_pixmaps(const StatusItem& item) {
    if (!item.pixmap) return empty_pixmaps();
    GVariant* bytes =
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, item.pixmap->data(), item.pixmap->size(), 1);
    GVariant* one = g_variant_new("(ii@ay)", static_cast<gint32>(item.icon_width),
                                  static_cast<gint32>(item.icon_height), bytes);
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &one, 1);
}

GVariant* item_property(const StatusItem& item, std::string_view name) {
    const TrayConfig& c = item.config;
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(c.id.c_str());
    if (name == "Title") return g_variant_new_string(c.title.c_str());
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconPixmap") return icon_pixmaps(item);
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return empty_pixmaps();
    if (name == "IconThemePath" || name == "IconName" || name == "OverlayIconName" ||
        name == "AttentionIconName" || name == "AttentionMovieName")
        return g_variant_new_string("");
    if (name == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), c.tooltip.c_str(), "");
    if (name == "ItemIsMenu") return g_variant_new_boolean(c.menu_on_left_click);
    if (name == "Menu") return g_variant_new_object_path(kMenuPath);
    return nullptr;
}

GVariant* menu_property(std::string_view name) {
    if (name == "Version") return g_variant_new_uint32(3);
    if (name == "TextDirection") return g_variant_new_string("ltr");
    if (name == "Status") return g_variant_new_string("normal");
    if (name == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    return nullptr;
}

GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                       const gchar* name, GError** error, gpointer data) {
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

// dbusmenu numbers the root 0 and our items 1..n in menu order.
const MenuItem* menu_item_by_number(const StatusItem& item, gint32 number) {
    const auto& items = item.config.menu.items;
    if (number < 1 || static_cast<std::size_t>(number) > items.size()) return nullptr;
    return &items[static_cast<std::size_t>(number) - 1];
}

bool wanted(GVariant* names, const char* name) {
    if (names == nullptr || g_variant_n_children(names) == 0) return true;
    for (std::size_t i = 0; i < g_variant_n_children(names); ++i) {
        const gchar* each = nullptr;
        g_variant_get_child(names, i, "&s", &each);
        if (std::string_view(each) == name) return true;
    }
    return false;
}

GVariant* properties_of(const StatusItem& item, gint32 number, GVariant* names) {
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    auto add = [&](const char* name, GVariant* value) {
        if (wanted(names, name))
            g_variant_builder_add(&props, "{sv}", name, value);
        else
            g_variant_unref(g_variant_ref_sink(value));  // a floating value nobody asked for
    };
    if (number == 0) {
        add("children-display", g_variant_new_string("submenu"));
    } else if (const MenuItem* entry = menu_item_by_number(item, number)) {
        add("type", g_variant_new_string("standard"));
        add("label", g_variant_new_string(detail::dbusmenu_label(entry->text).c_str()));
        add("enabled", g_variant_new_boolean(entry->enabled));
        add("visible", g_variant_new_boolean(TRUE));
        if (entry->accelerator) {
            if (auto keys = detail::accelerator_keys(*entry->accelerator)) {
                std::vector<const gchar*> texts;
                for (const auto& key : *keys) texts.push_back(key.c_str());
                GVariant* combo = g_variant_new_strv(texts.data(), static_cast<gssize>(texts.size()));
                add("shortcut", g_variant_new_array(G_VARIANT_TYPE("as"), &combo, 1));
            }
        }
    }
    return g_variant_builder_end(&props);
}

GVariant* layout_of(const StatusItem& item, gint32 number, gint32 depth, GVariant* names) {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (number == 0 && depth != 0) {
        for (std::size_t i = 1; i <= item.config.menu.items.size(); ++i)
            g_variant_builder_add(
                &children, "v",
                layout_of(item, static_cast<gint32>(i), depth < 0 ? depth : depth - 1, names));
    }
    return g_variant_new("(i@a{sv}av)", number, properties_of(item, number, names), &children);
}

bool known_number(const StatusItem& item, gint32 number) {
    return number == 0 || menu_item_by_number(item, number) != nullptr;
}

// A click on an enabled item goes to the handler, after the caller has its answer.
void deliver_click(const std::shared_ptr<StatusItem>& item, gint32 number) {
    const MenuItem* entry = menu_item_by_number(*item, number);
    auto core = item->core.lock();
    if (!entry || !entry->enabled || !core || !item->config.on_menu_event) return;
    item->config.on_menu_event(AppHandle(core), MenuEvent{entry->id});
}

void on_menu_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto item = item_of(data);
    if (!item) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, "gone");
        return;
    }
    const std::string_view name = method;
    if (name == "GetLayout") {
        gint32 parent = 0, depth = 0;
        g_autoptr(GVariant) names = nullptr;
        g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
        if (!known_number(*item, parent)) {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                  "no menu item %d", parent);
            return;
        }
        GVariant* layout = layout_of(*item, parent, depth, names);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@(ia{sv}av))", 1u, layout));
    } else if (name == "GetGroupProperties") {
        g_autoptr(GVariant) ids = nullptr;
        g_autoptr(GVariant) names = nullptr;
        g_variant_get(parameters, "(@ai@as)", &ids, &names);
        GVariantBuilder out;
        g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
        auto add = [&](gint32 number) {
            if (known_number(*item, number))
                g_variant_builder_add(&out, "(i@a{sv})", number, properties_of(*item, number, names));
        };
        if (g_variant_n_children(ids) == 0) {
            for (std::size_t i = 0; i <= item->config.menu.items.size(); ++i) add(static_cast<gint32>(i));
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
        const gchar* only[] = {property, nullptr};
        g_autoptr(GVariant) names = g_variant_ref_sink(g_variant_new_strv(only, 1));
        g_autoptr(GVariant) props = g_variant_ref_sink(properties_of(*item, number, names));
        g_autoptr(GVariant) value = g_variant_lookup_value(props, property, nullptr);
        if (value == nullptr) {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                  "menu item %d has no property %s", number, property);
            return;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    } else if (name == "Event") {
        gint32 number = 0;
        const gchar* event = nullptr;
        g_variant_get(parameters, "(i&svu)", &number, &event, nullptr, nullptr);
        if (!known_number(*item, number)) {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                  "no menu item %d", number);
            return;
        }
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
        while (g_variant_iter_next(events, "(i&svu)", &number, &event, nullptr, nullptr)) {
            if (!known_number(*item, number))
                g_variant_builder_add(&errors, "i", number);
            else if (std::string_view(event) == "clicked")
                clicks.push_back(number);
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
        for (gint32 click : clicks) deliver_click(item, click);
    } else if (name == "AboutToShow") {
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

// The icon itself takes no clicks: the panel opens the menu (ItemIsMenu) or the context menu by itself.
void on_item_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                  GDBusMethodInvocation* invocation, gpointer) {
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

void free_ref(gpointer data) { delete static_cast<ItemRef*>(data); }

[[nodiscard]] Result<void> export_objects(const std::shared_ptr<StatusItem>& item) {
    g_autoptr(GError) error = nullptr;
    static const GDBusInterfaceVTable item_vtable{on_item_call, get_property, nullptr, {}};
    static const GDBusInterfaceVTable menu_vtable{on_menu_call, get_property, nullptr, {}};
    item->item_registration = g_dbus_connection_register_object(
        item->connection, kItemPath, g_dbus_node_info_lookup_interface(item->node.get(), kItemInterface),
        &item_vtable, new ItemRef(item), free_ref, &error);
    if (item->item_registration == 0) return detail::glib_fail(error, "cannot export the tray item");
    item->menu_registration = g_dbus_connection_register_object(
        item->connection, kMenuPath, g_dbus_node_info_lookup_interface(item->node.get(), kMenuInterface),
        &menu_vtable, new ItemRef(item), free_ref, &error);
    if (item->menu_registration == 0) return detail::glib_fail(error, "cannot export the tray menu");
    return {};
}

[[nodiscard]] Result<GVariant*> call_bounded(GDBusConnection* connection, const char* destination,
                                             const char* path, const char* interface, const char* method,
                                             GVariant* parameters) {
    g_autoptr(GError) error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection, destination, path, interface, method,
                                                  parameters, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  detail::dbus_timeout_ms, nullptr, &error);
    if (reply == nullptr) return detail::glib_fail(error);
    return reply;
}

// The name watchers know the item by: the StatusNotifierItem convention, unique within this process.
std::string item_bus_name() {
    static std::atomic<unsigned> serial{0};
    return "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
}

[[nodiscard]] Result<void> publish(StatusItem& item) {
    const std::string name = item_bus_name();
    auto owned = call_bounded(item.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name.c_str(), 4u));
    if (!owned) return fail("cannot own " + name + ": " + owned.error().message);
    g_autoptr(GVariant) owned_reply = *owned;
    guint32 answer = 0;
    g_variant_get(owned_reply, "(u)", &answer);
    if (answer != 1) return fail("cannot own " + name + " (answer " + std::to_string(answer) + ")");
    auto registered = call_bounded(item.connection, kWatcherName, kWatcherPath, kWatcherName,
                                   "RegisterStatusNotifierItem", g_variant_new("(s)", name.c_str()));
    if (!registered) return fail("no StatusNotifierWatcher took the tray: " + registered.error().message);
    [[maybe_unused]] g_autoptr(GVariant) registered_reply = *registered;
    return {};
}

}  // namespace

[[nodiscard]] Result<TrayIcon> build_tray(const AppHandle& app, TrayConfig config) {
    if (config.id.empty()) return fail("a tray needs an id");
    if (tray_by_id(app, config.id)) return fail("a tray with the id " + config.id + " exists");
    auto address = detail::session_bus_address();
    if (!address) return std::unexpected(address.error());

    auto item = std::make_shared<StatusItem>();
    item->core = detail::core_of(app);
    if (config.icon) {
        item->pixmap = detail::argb32_pixmap(*config.icon);
        if (item->pixmap) {
            item->icon_width = config.icon->width;
            item->icon_height = config.icon->height;
        }
        config.icon.reset();
    }
    item->config = std::move(config);
    g_autoptr(GError) error = nullptr;
    item->node.reset(g_dbus_node_info_new_for_xml(kIntrospection, &error));
    if (item->node == nullptr) return detail::glib_fail(error, "tray introspection data");

    auto connection = detail::connect_bounded(*address);
    if (!connection) return std::unexpected(connection.error());
    item->connection = *connection;

    // Exported from the main thread, so that GDBus hands every call to the main loop.
    Result<void> exported = fail("the event loop is gone");
    auto ran = app.invoke([&] { exported = export_objects(item); });
    if (!ran) return std::unexpected(ran.error());
    if (!exported) return std::unexpected(exported.error());

    if (auto published = publish(*item); !published) return std::unexpected(published.error());
    TrayIcon tray(item->config.id, item);
    if (!detail::register_tray(app, tray)) return fail("a tray with the id " + tray.id() + " exists");
    return tray;
}

}  // namespace quelt
