// The "resources" component: "close" releases one resource of the calling page (a menu, an image). Main
// thread.
#include "components/builtin_components.hpp"
#include "components/page_native.hpp"
#include "quelt/command_args.hpp"

namespace quelt::detail {

Component resources_component() {
    Component c;
    c.name = "resources";
    c.commands = [](const CommandCall& call, Responder responder) -> Handled {
        if (call.name != "close") return false;
        auto rid = args::required_id(call.args, call.name, "rid");
        if (!rid) return std::unexpected(rid.error());
        auto core = core_of(call.app);
        auto menu = core->resources.get_as<PageMenu>(*rid, call.site.webview_label, "a menu");
        if (auto closed = core->resources.close(*rid, call.site.webview_label); !closed)
            return args::invalid_with(call.name, "rid", closed.error().message);
        // A closed menu leaves the menu bars that show it.
        if (menu) {
            (*menu)->closed = true;
            refresh_menu_views(core, **menu);
        }
        responder.resolve();
        return true;
    };
    return c;
}

}  // namespace quelt::detail
