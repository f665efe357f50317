// The global-shortcut component on X11: passive key grabs on the root window, seen through a GDK event
// filter. Each combination is grabbed four times, with and without the CapsLock and NumLock modifiers, since
// X matches a grab's modifiers exactly and those two are latched in any state.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "gtk/native_app.hpp"
#include "gtk/x11_keysyms.hpp"
#include "quelt/components.hpp"
#include "quelt/global_shortcuts.hpp"

namespace quelt {

namespace detail {

// Which modifier bits mean Alt, Super and NumLock in the current modifier map.
struct XModifiers {
    unsigned alt = Mod1Mask;
    unsigned super = Mod4Mask;
    unsigned num_lock = Mod2Mask;
};

struct ShortcutGrab {
    Shortcut shortcut;
    ShortcutHandler handler;
    unsigned keycode = 0;  // 0 while the current keyboard map has no key for it
    unsigned x_modifiers = 0;
    bool down = false;  // pressed and not yet released: further presses are auto-repeat
};

// Kept in the state store. Main thread only.
struct ShortcutRegistry {
    std::weak_ptr<AppCore> core;
    std::vector<ShortcutGrab> grabs;
    XModifiers modifiers;  // read again whenever the keyboard map changes
    bool hooked = false;
};

}  // namespace detail

namespace {

using detail::ShortcutGrab;
using detail::ShortcutRegistry;
using detail::XModifiers;

// Which ModN bit carries a keysym, from the current modifier map; `fallback` when no key carries it.
unsigned modifier_bit(Display* display, XModifierKeymap* map, KeySym a, KeySym b, unsigned fallback) {
    if (!map) return fallback;
    KeyCode codes[] = {XKeysymToKeycode(display, a), XKeysymToKeycode(display, b)};
    for (int mod = 0; mod < 8; ++mod)
        for (int i = 0; i < map->max_keypermod; ++i) {
            KeyCode code = map->modifiermap[mod * map->max_keypermod + i];
            if (code && (code == codes[0] || code == codes[1])) return 1u << mod;
        }
    return fallback;
}

XModifiers current_modifiers(Display* display) {
    detail::assert_main_thread();
    XModifierKeymap* map = XGetModifierMapping(display);
    XModifiers out;
    out.alt = modifier_bit(display, map, XK_Alt_L, XK_Alt_R, Mod1Mask);
    out.super = modifier_bit(display, map, XK_Super_L, XK_Super_R, Mod4Mask);
    out.num_lock = modifier_bit(display, map, XK_Num_Lock, XK_Num_Lock, 0);
    if (map) XFreeModifiermap(map);
    return out;
}

unsigned x_modifiers_of(std::uint32_t modifiers, const XModifiers& m) {
    unsigned out = 0;
    if (modifiers & kModifierShift) out |= ShiftMask;
    if (modifiers & kModifierControl) out |= ControlMask;
    if (modifiers & kModifierAlt) out |= m.alt;
    if (modifiers & kModifierSuper) out |= m.super;
    return out;
}

// The modifiers that tell combinations apart; the rest (locks, mouse buttons, groups) are ignored.
unsigned significant_mask(const XModifiers& m) { return ShiftMask | ControlMask | m.alt | m.super; }

std::vector<unsigned> lock_variants(const XModifiers& m) {
    if (!m.num_lock) return {0, LockMask};
    return {0, LockMask, m.num_lock, LockMask | m.num_lock};
}

// The key code that types `keysym` in GDK's copy of the keyboard map (kept current before "keys-changed"),
// preferring the key where it needs no Shift or group switch; 0 when no key types it.
unsigned keycode_for(GdkDisplay* gdk, KeySym keysym) {
    detail::assert_main_thread();
    if (keysym == NoSymbol) return 0;
    g_autofree GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (!gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk), static_cast<guint>(keysym), &keys,
                                           &count))
        return 0;
    unsigned best = keys[0].keycode;
    for (gint i = count - 1; i >= 0; --i)
        if (keys[i].group == 0 && keys[i].level == 0) best = keys[i].keycode;
    return best;
}

GdkDisplay* x11_display() {
    detail::assert_main_thread();
    GdkDisplay* display = gdk_display_get_default();
    return display && GDK_IS_X11_DISPLAY(display) ? display : nullptr;
}

void ungrab(GdkDisplay* gdk, unsigned keycode, unsigned modifiers, const std::vector<unsigned>& variants) {
    detail::assert_main_thread();
    Display* display = GDK_DISPLAY_XDISPLAY(gdk);
    ::Window root = DefaultRootWindow(display);
    gdk_x11_display_error_trap_push(gdk);
    for (unsigned variant : variants)
        XUngrabKey(display, static_cast<int>(keycode), modifiers | variant, root);
    gdk_x11_display_error_trap_pop_ignored(gdk);
}

// All variants or none: each is checked at once, and on the first refusal those already made are undone.
[[nodiscard]] Result<void> grab(GdkDisplay* gdk, unsigned keycode, unsigned modifiers,
                                const std::vector<unsigned>& variants, const Shortcut& shortcut) {
    detail::assert_main_thread();
    Display* display = GDK_DISPLAY_XDISPLAY(gdk);
    ::Window root = DefaultRootWindow(display);
    std::vector<unsigned> made;
    for (unsigned variant : variants) {
        gdk_x11_display_error_trap_push(gdk);
        XGrabKey(display, static_cast<int>(keycode), modifiers | variant, root, False, GrabModeAsync,
                 GrabModeAsync);
        int error = gdk_x11_display_error_trap_pop(gdk);
        if (error) {
            ungrab(gdk, keycode, modifiers, made);
            if (error == BadAccess)
                return fail(describe_shortcut(shortcut) + " is taken by another application");
            return fail(describe_shortcut(shortcut) + ": the X server refused the key grab (error " +
                        std::to_string(error) + ")");
        }
        made.push_back(variant);
    }
    return {};
}

void call_handler(ShortcutRegistry& registry, const ShortcutGrab& grab, ShortcutState state) {
    auto core = registry.core.lock();
    if (!core || !grab.handler) return;
    // Copies: a handler that registers or unregisters on this thread may change the table under it.
    ShortcutHandler handler = grab.handler;
    Shortcut shortcut = grab.shortcut;
    try {
        handler(AppHandle(core), shortcut, state);
    } catch (...) {
        // A handler has nobody to report to; the next press must still be delivered.
    }
}

ShortcutGrab* find_grab(ShortcutRegistry& registry, unsigned keycode, auto&& also) {
    for (auto& grab : registry.grabs)
        if (grab.keycode && grab.keycode == keycode && also(grab)) return &grab;
    return nullptr;
}

GdkFilterReturn filter_keys(GdkXEvent* native, GdkEvent*, gpointer data) {
    detail::assert_main_thread();
    auto registry = static_cast<std::weak_ptr<ShortcutRegistry>*>(data)->lock();
    auto* event = static_cast<XEvent*>(native);
    if (!registry || (event->type != KeyPress && event->type != KeyRelease)) return GDK_FILTER_CONTINUE;
    const XKeyEvent& key = event->xkey;
    if (event->type == KeyPress) {
        unsigned state = key.state & significant_mask(registry->modifiers);
        ShortcutGrab* grab =
            find_grab(*registry, key.keycode, [&](const ShortcutGrab& g) { return g.x_modifiers == state; });
        if (!grab) return GDK_FILTER_CONTINUE;
        if (grab->down) return GDK_FILTER_REMOVE;  // auto-repeat
        grab->down = true;
        call_handler(*registry, *grab, ShortcutState::Pressed);
        return GDK_FILTER_REMOVE;
    }
    // A release is matched by its key alone: the modifiers may have come up first.
    ShortcutGrab* grab = find_grab(*registry, key.keycode, [](const ShortcutGrab& g) { return g.down; });
    if (!grab) return GDK_FILTER_CONTINUE;
    // Without detectable auto-repeat the server fakes a release before each repeated press, with the same
    // time stamp; such a release is not the key coming up.
    if (XEventsQueued(key.display, QueuedAfterReading) > 0) {
        XEvent next;
        XPeekEvent(key.display, &next);
        if (next.type == KeyPress && next.xkey.keycode == key.keycode && next.xkey.time == key.time)
            return GDK_FILTER_REMOVE;
    }
    grab->down = false;
    call_handler(*registry, *grab, ShortcutState::Released);
    return GDK_FILTER_REMOVE;
}

// After a keyboard-map change keys may sit on other key codes and modifiers on other bits: grab again.
void regrab_all(GdkKeymap*, gpointer data) {
    detail::assert_main_thread();
    auto registry = static_cast<std::weak_ptr<ShortcutRegistry>*>(data)->lock();
    GdkDisplay* gdk = x11_display();
    if (!registry || !gdk) return;
    Display* display = GDK_DISPLAY_XDISPLAY(gdk);
    const XModifiers old = registry->modifiers;
    const XModifiers m = current_modifiers(display);
    registry->modifiers = m;
    for (auto& g : registry->grabs) {
        // What was grabbed, by the key code and lock bits of the old map.
        if (g.keycode) ungrab(gdk, g.keycode, g.x_modifiers, lock_variants(old));
        g.down = false;
        g.keycode = keycode_for(gdk, detail::keysym_for_code(g.shortcut.key));
        g.x_modifiers = x_modifiers_of(g.shortcut.modifiers, m);
        // A key that another client now holds stays registered but silent until the map changes again.
        if (g.keycode && !grab(gdk, g.keycode, g.x_modifiers, lock_variants(m), g.shortcut)) g.keycode = 0;
    }
}

void hook(const std::shared_ptr<ShortcutRegistry>& registry, GdkDisplay* gdk) {
    detail::assert_main_thread();
    if (registry->hooked) return;
    registry->hooked = true;
    registry->modifiers = current_modifiers(GDK_DISPLAY_XDISPLAY(gdk));
    // Lives as long as the process: the filter and the signal may outlast the state store at exit.
    auto* weak = new std::weak_ptr<ShortcutRegistry>(registry);
    gdk_window_add_filter(gdk_screen_get_root_window(gdk_display_get_default_screen(gdk)), filter_keys, weak);
    g_signal_connect(gdk_keymap_get_for_display(gdk), "keys-changed", G_CALLBACK(regrab_all), weak);
}

[[nodiscard]] Result<void> add_on_main(const std::shared_ptr<ShortcutRegistry>& registry,
                                       const Shortcut& shortcut, ShortcutHandler handler) {
    detail::assert_main_thread();
    GdkDisplay* gdk = x11_display();
    if (!gdk) return fail("global shortcuts need an X11 display");
    hook(registry, gdk);
    auto& grabs = registry->grabs;
    if (std::ranges::any_of(grabs, [&](const ShortcutGrab& g) { return g.shortcut == shortcut; }))
        return fail(describe_shortcut(shortcut) + " is registered already");
    unsigned keycode = keycode_for(gdk, detail::keysym_for_code(shortcut.key));
    if (!keycode) return fail(describe_shortcut(shortcut) + ": no key of the keyboard map types it");
    const XModifiers& m = registry->modifiers;
    unsigned modifiers = x_modifiers_of(shortcut.modifiers, m);
    // Two spellings of one physical combination (two keysyms on one key) would share one grab.
    if (std::ranges::any_of(
            grabs, [&](const ShortcutGrab& g) { return g.keycode == keycode && g.x_modifiers == modifiers; }))
        return fail(describe_shortcut(shortcut) + " is registered already under another key name");
    if (auto grabbed = grab(gdk, keycode, modifiers, lock_variants(m), shortcut); !grabbed) return grabbed;
    grabs.push_back(ShortcutGrab{shortcut, std::move(handler), keycode, modifiers, false});
    return {};
}

[[nodiscard]] Result<void> remove_on_main(const std::shared_ptr<ShortcutRegistry>& registry,
                                          const Shortcut& shortcut) {
    detail::assert_main_thread();
    auto& grabs = registry->grabs;
    auto it = std::ranges::find_if(grabs, [&](const ShortcutGrab& g) { return g.shortcut == shortcut; });
    if (it == grabs.end()) return fail(describe_shortcut(shortcut) + " is not registered");
    GdkDisplay* gdk = x11_display();
    if (gdk && it->keycode) ungrab(gdk, it->keycode, it->x_modifiers, lock_variants(registry->modifiers));
    grabs.erase(it);
    return {};
}

template <class F>
[[nodiscard]] Result<void> on_main_thread(const AppHandle& app, F work) {
    auto registry = app.try_state<ShortcutRegistry>();
    if (!registry) return fail("the global-shortcut component is not installed");
    Result<void> out = fail("global shortcut: no answer");
    // `out` and `registry` outlive the task: a task given up on never runs, a started one is waited for.
    auto ran = detail::core_of(app)->main.invoke_within([&] { out = work(registry); }, kShortcutAnswerLimit);
    if (!ran) return std::unexpected(ran.error());
    return out;
}

}  // namespace

[[nodiscard]] Result<void> register_shortcut(const AppHandle& app, const Shortcut& shortcut,
                                             ShortcutHandler handler) {
    return on_main_thread(app, [&](const std::shared_ptr<ShortcutRegistry>& registry) {
        return add_on_main(registry, shortcut, std::move(handler));
    });
}

[[nodiscard]] Result<void> unregister_shortcut(const AppHandle& app, const Shortcut& shortcut) {
    return on_main_thread(app, [&](const std::shared_ptr<ShortcutRegistry>& registry) {
        return remove_on_main(registry, shortcut);
    });
}

Component global_shortcut_component() {
    Component c;
    c.name = "global-shortcut";
    c.setup = [](AppHandle& app) -> Result<void> {
        auto registry = std::make_shared<ShortcutRegistry>();
        registry->core = detail::core_of(app);
        app.manage(std::move(registry));
        return {};
    };
    return c;
}

}  // namespace quelt
