#include <exception>

#include "core/app_core.hpp"
#include "ipc/command_route.hpp"
#include "quelt/command_refusal.hpp"

namespace quelt::detail {

namespace {

// Arguments up to this size are read on the main thread at once. Reading them takes a few microseconds, far
// less than the trip to a worker and back (a thread woken, a task posted to the main loop, the loop woken),
// which otherwise every such call, "plugin:event|emit" among them, would pay; longer ones, up to the 16 MiB
// a call may carry, are read on a worker so that the main thread never stalls on them.
constexpr std::size_t kReadOnMainBytes = 4096;

std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// The last guard at the page's edge: whatever `step` throws becomes the call's error.
template <typename Step>
void guarded(const Responder& responder, Step&& step) noexcept {
    try {
        step();
    } catch (...) {
        try {
            responder.reject(describe(std::current_exception()));
        } catch (...) {
            // Nothing is left to tell the page with; the responder's own drop answers it.
        }
    }
}

// A handler that refused the call, or did not take it, leaves the answer to the framework.
void answer_unless_taken(const Handled& handled, const std::string& command, const Responder& responder) {
    if (!handled)
        responder.reject(handled.error().message);
    else if (!*handled)
        responder.reject(command_not_found_text(command));
}

// Where an admitted call goes: a component's handler, or the application's when `component` is null.
struct Admitted {
    const Component* component = nullptr;
    std::string name;  // as CommandCall::name
    bool reads_args_on_main = true;
};

// The access check and the route. Answers the page and gives nullopt when the call goes no further.
std::optional<Admitted> admit(const std::shared_ptr<AppCore>& core, const CallSite& site,
                              const Responder& responder, const DocumentAccessCheck* document_check) {
    DocumentAccessCheck made;
    if (!document_check && core->access_check) {
        made = core->access_check(CallerDocument{site.window_label, site.webview_label, site.origin});
        document_check = &made;
    }
    if (document_check && *document_check) {
        if (auto admitted = (*document_check)(site.command); !admitted) {
            responder.reject(admitted.error().message);
            return std::nullopt;
        }
    }
    auto route = route_command(site.command);
    if (!route.is_component) {
        const auto& reads = core->app_reads_args_on_main;
        return Admitted{nullptr, std::move(route.command), !reads || reads(site.command)};
    }
    const Component* component = nullptr;
    for (const auto& c : core->components)
        if (c.name == route.component) component = &c;
    if (!component) {
        responder.reject(plugin_not_found_text(route.component));
        return std::nullopt;
    }
    const bool reads = !component->reads_args_on_main || component->reads_args_on_main(route.command);
    return Admitted{component, std::move(route.command), reads};
}

void hand_over(const std::shared_ptr<AppCore>& core, const Admitted& to, CommandCall call,
               const Responder& responder) {
    if (to.component) {
        answer_unless_taken(to.component->commands ? to.component->commands(call, responder) : Handled(false),
                            call.name, responder);
        return;
    }
    answer_unless_taken(core->command_handler ? core->command_handler(call, responder) : Handled(false),
                        call.site.command, responder);
}

}  // namespace

void dispatch_page_call(const std::shared_ptr<AppCore>& core, CallSite site, CommandArgs args,
                        Responder responder,
                        std::shared_ptr<const DocumentAccessCheck> document_check) noexcept {
    guarded(responder, [&] {
        auto to = admit(core, site, responder, document_check.get());
        if (!to) return;
        if (to->reads_args_on_main) (void)args.json();
        hand_over(core, *to, CommandCall{to->name, std::move(site), std::move(args), AppHandle(core)},
                  responder);
    });
}

bool start_page_call(const std::shared_ptr<AppCore>& core, CallSite site, CommandArgs args,
                     Responder responder, std::shared_ptr<const DocumentAccessCheck> document_check,
                     std::function<void()> handed) noexcept {
    bool deferred = false;
    guarded(responder, [&] {
        auto to = admit(core, site, responder, document_check.get());
        if (!to) return;
        if (!to->reads_args_on_main || args.is_read() || args.text().size() <= kReadOnMainBytes) {
            if (to->reads_args_on_main) (void)args.json();
            hand_over(core, *to, CommandCall{to->name, std::move(site), std::move(args), AppHandle(core)},
                      responder);
            return;
        }
        // The component outlives the call: the core holds its components for the life of the run.
        std::weak_ptr<AppCore> weak = core;
        CommandCall call{to->name, std::move(site), std::move(args), AppHandle(core)};
        core->runtime.spawn([weak, to = std::move(*to), call = std::move(call), responder, handed]() mutable {
            bool read = false;
            guarded(responder, [&] {
                (void)call.args.json();
                read = true;
            });
            auto app = weak.lock();
            if (!app) return;
            bool posted = app->main.post(
                [weak, to = std::move(to), call = std::move(call), responder, handed, read]() mutable {
                    if (auto app = weak.lock(); app && read)
                        guarded(responder, [&] { hand_over(app, to, std::move(call), responder); });
                    if (handed) handed();
                });
            if (!posted) responder.reject(std::string(kLoopGone));
        });
        deferred = true;
    });
    return deferred;
}

}  // namespace quelt::detail
