// The "tray" component: trays a page makes, each a StatusNotifierItem like the application's own, kept as
// a resource of the page. Its menu is a menu resource (a click sends "quelt:menu-click" as a menu bar does),
// a click on its icon sends "quelt:tray-click" to the pages of the window that made it. The macOS-only
// commands answer null. Main thread; "new" puts the tray on the bus from a worker, since the bus calls block.
#include <functional>
#include <map>

#include "components/builtin_components.hpp"
#include "components/page_image.hpp"
#include "components/page_native.hpp"
#include "components/page_tray.hpp"
#include "gtk/main_thread.hpp"
#include "gtk/tray_status_item.hpp"
#include "quelt/command_args.hpp"

namespace quelt::detail {

namespace {

struct TrayCall {
    const CommandCall& call;
    std::shared_ptr<AppCore> core;

    const std::string& owner() const { return call.site.webview_label; }

    TrayLookups lookups() const {
        return {
            [core = core, owner = owner()](std::uint64_t rid) -> Result<RgbaImage> {
                auto image = core->resources.get_as<PageImage>(rid, owner, "an image");
                if (!image) return std::unexpected(image.error());
                return (*image)->image;
            },
            [core = core, owner = owner()](std::uint64_t rid) {
                return core->resources.get_as<PageMenu>(rid, owner, "a menu");
            },
        };
    }

    [[nodiscard]] Result<std::shared_ptr<PageTray>> tray() const {
        auto rid = args::required_id(call.args, call.name, "rid");
        if (!rid) return std::unexpected(rid.error());
        auto tray = core->resources.get_as<PageTray>(*rid, owner(), "a tray");
        if (!tray) return args::invalid_with(call.name, "rid", tray.error().message);
        return tray;
    }

    std::shared_ptr<PageTray> by_id(std::string_view id) const {
        for (auto& tray : core->resources.all_of<PageTray>(owner()))
            if (tray->view->id == id) return tray;
        return nullptr;
    }
};

nlohmann::ordered_json tray_json(const PageTray& tray) {
    return nlohmann::ordered_json{{"rid", tray.rid}, {"id", tray.view->id}};
}

TrayHandlers page_handlers(const std::string& owner, const std::string& id) {
    TrayHandlers handlers;
    handlers.on_menu_click = [owner](const std::shared_ptr<AppCore>& core, const PageMenuItem& item) {
        if (item.action != MenuAction::none)
            run_menu_action(core, owner, item.action);
        else
            (void)deliver_event(core, kMenuClickEvent, EventPayload{{"id", item.id}}, owner);
    };
    handlers.on_icon_click = [owner, id](const std::shared_ptr<AppCore>& core, TrayButton button) {
        (void)deliver_event(core, kTrayClickEvent,
                            EventPayload{{"id", id}, {"button", tray_button_name(button)}}, owner);
    };
    return handlers;
}

// An id made from the rid that no tray of the page has: a page may have chosen "tray-7" itself.
std::string fresh_id(const TrayCall& c, std::uint64_t rid) {
    std::string id = "tray-" + std::to_string(rid);
    while (c.by_id(id)) id += "+";
    return id;
}

[[nodiscard]] Handled make_tray(const TrayCall& c, Responder responder) {
    auto options = read_tray_options(c.call.args, c.call.name, c.lookups());
    if (!options) return std::unexpected(options.error());
    if (c.core->resources.all_of<PageTray>(c.owner()).size() >= kMaxTraysPerPage)
        return fail("this page holds " + std::to_string(kMaxTraysPerPage) +
                    " trays already; remove one first");
    if (options->id && c.by_id(*options->id))
        return args::invalid(c.call.name, "id", "an id no other tray of this page has",
                             args::shown(nlohmann::json(*options->id)));
    // In the table from the start, so the page's bound counts it and its page's end releases it even while
    // it is being put on the bus.
    auto tray = std::make_shared<PageTray>();
    *tray->view = std::move(options->view);
    auto rid = c.core->resources.add(c.owner(), tray);
    if (!rid) return std::unexpected(rid.error());
    tray->rid = *rid;
    const std::string id = options->id ? *options->id : fresh_id(c, *rid);
    tray->view->id = id;

    AppHandle app = c.call.app;
    std::weak_ptr<PageTray> waiting = tray;
    app.spawn([app, waiting, view = tray->view, handlers = page_handlers(c.owner(), id), owner = c.owner(),
               rid = *rid, responder] {
        auto item = publish_status_item(app, view, handlers);
        // Back on the main thread, where the tray's resource lives; a loop that is gone drops the answer.
        (void)app.post([app, waiting, owner, rid, responder, item = std::move(item)]() mutable {
            auto core = core_of(app);
            auto tray = waiting.lock();
            if (!item) {
                if (tray) (void)core->resources.close(rid, owner);
                responder.reject("cannot show the tray: " + item.error().message);
                return;
            }
            if (!tray) {
                responder.reject("the tray was released before it was shown");
                return;
            }
            tray->native = std::move(*item);
            responder.resolve(tray_json(*tray));
        });
    });
    return true;
}

using TrayCommand = std::function<Result<nlohmann::ordered_json>(const TrayCall&)>;

// A change of the tray "rid" by `apply`, which the panel then reads again.
TrayCommand change(TrayChange what, std::function<Result<void>(const TrayCall&, TrayView&)> apply) {
    return [what, apply = std::move(apply)](const TrayCall& c) -> Result<nlohmann::ordered_json> {
        auto tray = c.tray();
        if (!tray) return std::unexpected(tray.error());
        if (auto done = apply(c, *(*tray)->view); !done) return std::unexpected(done.error());
        if ((*tray)->native) status_item_changed(*(*tray)->native, what);
        return nullptr;
    };
}

[[nodiscard]] Result<void> set_icon(const TrayCall& c, TrayView& view) {
    auto icon = read_tray_icon(c.call.args, c.call.name, c.lookups());
    if (!icon) return std::unexpected(icon.error());
    view.icon = std::move(*icon);
    return {};
}

// The text `key` of the view.
TrayCommand set_text(TrayChange what, std::string_view key, std::string TrayView::*field) {
    return change(what, [key, field](const TrayCall& c, TrayView& view) -> Result<void> {
        auto text = read_tray_text(c.call.args, c.call.name, key);
        if (!text) return std::unexpected(text.error());
        view.*field = std::move(*text);
        return {};
    });
}

// The flag `key` of the view; required.
TrayCommand set_flag(TrayChange what, std::string_view key, bool TrayView::*field) {
    return change(what, [key, field](const TrayCall& c, TrayView& view) -> Result<void> {
        auto flag = args::required_bool(c.call.args, c.call.name, key);
        if (!flag) return std::unexpected(flag.error());
        view.*field = *flag;
        return {};
    });
}

Result<nlohmann::ordered_json> nothing_here(const TrayCall&) { return nullptr; }

const std::map<std::string, TrayCommand, std::less<>>& tray_commands() {
    static const std::map<std::string, TrayCommand, std::less<>> commands = {
        {"get_by_id",
         [](const TrayCall& c) -> Result<nlohmann::ordered_json> {
             auto id = read_tray_id(c.call.args, c.call.name);
             if (!id) return std::unexpected(id.error());
             auto tray = c.by_id(*id);
             return tray ? tray_json(*tray) : nlohmann::ordered_json();
         }},
        {"remove_by_id",
         [](const TrayCall& c) -> Result<nlohmann::ordered_json> {
             auto id = read_tray_id(c.call.args, c.call.name);
             if (!id) return std::unexpected(id.error());
             auto tray = c.by_id(*id);
             if (!tray)
                 return args::invalid(c.call.name, "id", "the id of a tray of this page",
                                      args::shown(nlohmann::json(*id)));
             if (auto closed = c.core->resources.close(tray->rid, c.owner()); !closed)
                 return std::unexpected(closed.error());
             return nullptr;
         }},
        {"set_icon", change(TrayChange::icon, set_icon)},
        // Template images are a macOS notion: the icon is shown in its own colours.
        {"set_icon_with_as_template", change(TrayChange::icon, set_icon)},
        {"set_menu", change(TrayChange::menu,
                            [](const TrayCall& c, TrayView& view) -> Result<void> {
                                auto menu = read_tray_menu(c.call.args, c.call.name, c.lookups());
                                if (!menu) return std::unexpected(menu.error());
                                view.menu = std::move(*menu);
                                return {};
                            })},
        {"set_tooltip", set_text(TrayChange::tooltip, "tooltip", &TrayView::tooltip)},
        {"set_title", set_text(TrayChange::title, "title", &TrayView::title)},
        {"set_visible", set_flag(TrayChange::status, "visible", &TrayView::visible)},
        {"set_show_menu_on_left_click",
         set_flag(TrayChange::menu_on_left_click, "menuOnLeftClick", &TrayView::menu_on_left_click)},
        {"set_icon_as_template", nothing_here},
        {"set_temp_dir_path", nothing_here},
    };
    return commands;
}

}  // namespace

Component tray_component() {
    Component c;
    c.name = "tray";
    c.commands = [](const CommandCall& call, Responder responder) -> Handled {
        assert_main_thread();
        TrayCall tray_call{call, core_of(call.app)};
        if (call.name == "new") return make_tray(tray_call, std::move(responder));
        const auto& commands = tray_commands();
        auto it = commands.find(call.name);
        if (it == commands.end()) return false;
        auto answer = it->second(tray_call);
        if (!answer) return std::unexpected(answer.error());
        responder.resolve(*answer);
        return true;
    };
    return c;
}

}  // namespace quelt::detail
