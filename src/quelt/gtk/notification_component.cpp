// The "notification" component over org.freedesktop.Notifications on the session bus. Every bus call runs
// on the async runtime (a missing or silent service must not hold up the main thread) and is bounded by
// dbus_timeout_ms; the page's call is answered from there. What a page has showing is its own: it sees and
// closes only its notifications, which leave the desktop with the page.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "components/notification_args.hpp"
#include "components/notification_catalog.hpp"
#include "components/page_notifications.hpp"
#include "core/app_core.hpp"
#include "gtk/notification_bus.hpp"
#include "quelt/command_args.hpp"
#include "quelt/components.hpp"
#include "quelt/unicode.hpp"

namespace quelt {

namespace {

using detail::BusNotice;
using detail::NoticeOptions;
using detail::NoticeSlot;

// The event a page that registered an "actionPerformed" listener gets for a clicked action.
constexpr std::string_view kActionEvent = "quelt:notification-action";

// Shared by the setup, command and exit hooks. `pages` is a separate shared_ptr so that the bus's
// signal handlers can hold it weakly.
struct NotificationState {
    std::shared_ptr<detail::PageNotifications> pages = std::make_shared<detail::PageNotifications>();
    detail::NotificationCatalog catalog;
    std::shared_ptr<detail::NotificationBus> bus;
};

// Tells the page that made the notification which of its actions was chosen, if that page listens.
void on_action(const std::weak_ptr<detail::AppCore>& weak_core, const detail::PageNotifications& pages,
               std::uint32_t server_id, const std::string& action) {
    // A server id that no page owns (another app's notification, or one already released) has no
    // owner and is ignored, as is an owner whose page registered no listener.
    auto owner = pages.owner_of(server_id);
    auto core = weak_core.lock();
    if (!owner || !core || !pages.listens(owner->webview)) return;
    (void)AppHandle(core).emit_to(owner->webview, kActionEvent,
                                  nlohmann::ordered_json{{"id", owner->id}, {"actionId", action}});
}

// Closes the notifications on a worker and ignores any failures; an empty list starts no task.
void close_on_server(const AppHandle& app, const std::shared_ptr<detail::NotificationBus>& bus,
                     std::vector<std::uint32_t> server_ids) {
    if (server_ids.empty()) return;
    app.spawn([bus, server_ids = std::move(server_ids)] {
        for (auto id : server_ids) (void)bus->close_notification(id);
    });
}

// A notification ready for the bus: its buttons from its action type, its slot among the page's.
struct Prepared {
    NoticeSlot slot;
    BusNotice notice;
};

// Checks everything that can fail before `begin` reserves a slot, so an unknown action type leaves
// nothing behind. `where` prefixes the argument name in the error, e.g.
// "notifications[2].actionTypeId" for the third entry of a batch. Once a slot exists, the caller
// must end it with `failed` or `shown`.
[[nodiscard]] Result<Prepared> prepare(NotificationState& state, const CommandCall& call,
                                       NoticeOptions options, std::string_view where) {
    BusNotice notice{call.app.product_name(), 0,  std::move(options.icon),       std::move(options.title),
                     std::move(options.body), {}, call.app.default_window_icon()};
    if (options.action_type_id) {
        auto actions = state.catalog.actions_of(*options.action_type_id);
        if (!actions)
            return args::invalid(call.name, std::string(where) + "actionTypeId",
                                 "the id of a registered action type", args::shown(*options.action_type_id));
        notice.actions = std::move(*actions);
    }
    // The app name is made valid UTF-8, because D-Bus rejects strings that are not.
    if (!is_valid_utf8(notice.app_name)) notice.app_name = utf8_lossy(notice.app_name);
    // `begin` supplies the server id to replace, which is 0 when the page's id is new.
    auto slot = state.pages->begin(call.site.webview_label, options.id);
    if (!slot) return std::unexpected(slot.error());
    notice.replaces = slot->replaces;
    return Prepared{*slot, std::move(notice)};
}

// Shows each in order on a worker; answers null, or the first failure (the rest are not shown).
void show_all(const std::shared_ptr<NotificationState>& state, const CommandCall& call,
              std::vector<Prepared> prepared, const Responder& responder) {
    // The state is held strongly, so the bus and page records outlive this command while the
    // worker runs.
    call.app.spawn([state, prepared = std::move(prepared), responder, app = call.app] {
        for (std::size_t i = 0; i < prepared.size(); ++i) {
            const auto& [slot, notice] = prepared[i];
            auto id = state->bus->notify(notice);
            if (!id) {
                // Example: with three prepared notifications and a failure on the second, slots 1
                // and 2 are marked failed, the first stays shown, and the promise is rejected.
                for (std::size_t j = i; j < prepared.size(); ++j)
                    state->pages->failed(prepared[j].slot.serial);
                responder.reject(id.error().message);
                return;
            }
            // If the page records do not accept the shown notification, it is closed on the server
            // so that no notification stays on screen without an owner.
            if (!state->pages->shown(slot.serial, *id, notice.title, notice.body))
                close_on_server(app, state->bus, {*id});
        }
        responder.resolve();
    });
}

Handled answer_notify(const std::shared_ptr<NotificationState>& state, const CommandCall& call,
                      const Responder& responder) {
    std::vector<NoticeOptions> options;
    // "batch" takes an array, and the other names take one set of options; both go through the
    // same loop below.
    if (call.name == "batch") {
        auto read = detail::read_batch_args(call.args, call.name);
        if (!read) return std::unexpected(read.error());
        options = std::move(*read);
    } else {
        auto read = detail::read_notify_args(call.args, call.name);
        if (!read) return std::unexpected(read.error());
        options.push_back(std::move(*read));
    }
    std::vector<Prepared> prepared;
    for (std::size_t i = 0; i < options.size(); ++i) {
        const std::string where = call.name == "batch" ? "notifications[" + std::to_string(i) + "]." : "";
        auto one = prepare(*state, call, std::move(options[i]), where);
        // The slots already reserved in this call are marked failed, so a rejected batch leaves
        // none reserved.
        if (!one) {
            for (const auto& done : prepared) state->pages->failed(done.slot.serial);
            return std::unexpected(one.error());
        }
        prepared.push_back(std::move(*one));
    }
    show_all(state, call, std::move(prepared), responder);
    // true marks the call as handled; the worker answers it later.
    return true;
}

Handled answer_cancel(const std::shared_ptr<NotificationState>& state, const CommandCall& call,
                      const Responder& responder) {
    auto ids = detail::read_notice_ids(call.args, call.name, call.name == "remove_active");
    if (!ids) return std::unexpected(ids.error());
    // The ids leave the page's records before the server closes them, so get_active no longer
    // lists them even if closing fails.
    auto server_ids = state->pages->take(call.site.webview_label, *ids);
    call.app.spawn([state, server_ids = std::move(server_ids), responder] {
        Result<void> outcome;
        for (auto id : server_ids) {
            auto closed = state->bus->close_notification(id);
            // Only the first failure is kept, and every remaining id is still tried.
            if (!closed && outcome) outcome = std::move(closed);
        }
        if (outcome)
            responder.resolve();
        else
            responder.reject(outcome.error().message);
    });
    return true;
}

Handled answer_permission(const std::shared_ptr<NotificationState>& state, const CommandCall& call,
                          const Responder& responder) {
    const std::string& name = call.name;
    if (name != "is_permission_granted" && name != "request_permission" && name != "permission_state" &&
        name != "check_permissions")
        return false;
    call.app.spawn([state, name, responder] {
        // Permission means only that the server answered GetServerInformation; the user is never
        // prompted. The answer is a bool for is_permission_granted, an object for
        // check_permissions and a string for the others.
        const bool granted = state->bus->server_answers().has_value();
        const char* permission = granted ? "granted" : "denied";
        if (name == "is_permission_granted")
            responder.resolve(granted);
        else if (name == "check_permissions")
            responder.resolve(nlohmann::ordered_json{{"display", permission}});
        else
            responder.resolve(permission);
    });
    return true;
}

Handled answer(const std::shared_ptr<NotificationState>& state, const CommandCall& call,
               Responder responder) {
    const std::string& name = call.name;
    if (name == "notify" || name == "show" || name == "batch") return answer_notify(state, call, responder);
    if (name == "cancel" || name == "remove_active") return answer_cancel(state, call, responder);
    if (name == "get_active") {
        auto list = nlohmann::ordered_json::array();
        for (const auto& notice : state->pages->active(call.site.webview_label))
            list.push_back({{"id", notice.id}, {"title", notice.title}, {"body", notice.body}});
        responder.resolve(std::move(list));
        return true;
    }
    if (name == "get_pending") {
        // No notification is ever scheduled, so the pending list is always empty.
        responder.resolve(nlohmann::ordered_json::array());
        return true;
    }
    if (name == "register_listener") {
        // The arguments are read only to validate them; the listener belongs to the calling web
        // view, and on_action checks for it.
        auto read = detail::read_listener_args(call.args, call.name);
        if (!read) return std::unexpected(read.error());
        auto id = state->pages->add_listener(call.site.webview_label);
        if (!id) return std::unexpected(id.error());
        responder.resolve(*id);
        return true;
    }
    if (name == "register_action_types") {
        auto types = detail::read_action_types(call.args, call.name);
        if (!types) return std::unexpected(types.error());
        auto kept = state->catalog.register_action_types(std::move(*types));
        if (!kept) return std::unexpected(kept.error());
        responder.resolve();
        return true;
    }
    if (name == "create_channel") {
        auto channel = detail::read_channel(call.args, call.name);
        if (!channel) return std::unexpected(channel.error());
        auto kept = state->catalog.create_channel(std::move(*channel));
        if (!kept) return std::unexpected(kept.error());
        responder.resolve();
        return true;
    }
    if (name == "delete_channel") {
        auto id = detail::read_channel_id(call.args, call.name);
        if (!id) return std::unexpected(id.error());
        state->catalog.delete_channel(*id);
        responder.resolve();
        return true;
    }
    if (name == "list_channels") {
        responder.resolve(state->catalog.channels());
        return true;
    }
    return answer_permission(state, call, responder);
}

// False only for the commands whose handlers in answer never read call.args; every other name,
// unknown ones included, gives true.
bool reads_args_on_main(std::string_view command) {
    for (std::string_view none : {"get_active", "get_pending", "list_channels", "is_permission_granted",
                                  "request_permission", "permission_state", "check_permissions"})
        if (command == none) return false;
    return true;
}

}  // namespace

Component notification_component() {
    auto state = std::make_shared<NotificationState>();
    Component c;
    c.name = "notification";
    // The handlers capture weak pointers: the bus is owned by the state, so capturing it strongly
    // would form a cycle that keeps the bus and the page records alive.
    c.setup = [state](AppHandle& app) -> Result<void> {
        const auto& core = detail::core_of(app);
        std::weak_ptr<detail::AppCore> weak_core = core;
        std::weak_ptr<detail::PageNotifications> weak_pages = state->pages;
        state->bus = std::make_shared<detail::NotificationBus>(detail::NotificationSignals{
            .action_invoked =
                [weak_core, weak_pages](std::uint32_t server_id, const std::string& action) {
                    if (auto pages = weak_pages.lock()) on_action(weak_core, *pages, server_id, action);
                },
            .closed =
                [weak_pages](std::uint32_t server_id) {
                    if (auto pages = weak_pages.lock()) pages->closed(server_id);
                },
        });
        // When a web view's resources are released, every notification it still shows is closed on
        // the server.
        core->page_released.push_back(
            [weak_core, state = std::weak_ptr<NotificationState>(state)](const std::string& webview) {
                auto kept = state.lock();
                auto core = weak_core.lock();
                if (kept && core)
                    close_on_server(AppHandle(core), kept->bus, kept->pages->release_owner(webview));
            });
        return {};
    };
    c.commands = [state](const CommandCall& call, Responder responder) {
        return answer(state, call, std::move(responder));
    };
    c.reads_args_on_main = reads_args_on_main;
    c.on_exit = [state] {
        // The bus is null if setup never ran.
        if (state->bus) state->bus->close();
    };
    return c;
}

}  // namespace quelt
