// The URL opener's component ("shell"): opens addresses with the desktop's handler, nothing else.
#include "quelt/command_args.hpp"
#include "quelt/components.hpp"
#include "quelt/url_opener.hpp"

namespace quelt {

Component shell_component() {
    Component c;
    c.name = "shell";
    c.setup = [](AppHandle& app) { return detail::set_up_url_opener(app); };
    // Only "open": running programs for the pages (execute, spawn, kill, stdin_write) is not offered.
    c.commands = [](const CommandCall& call, Responder responder) -> Handled {
        if (call.name != "open") return false;
        auto url = args::required_string(call.args, call.name, "path");
        if (!url) return std::unexpected(url.error());
        if (!args::absent(call.args, "with"))
            return args::invalid(call.name, "with",
                                 "null or nothing (addresses open with the desktop's handler only)",
                                 args::kind_of(args::find(call.args, "with")));
        auto opened = open_url(call.app, *url);
        if (!opened) return std::unexpected(opened.error());
        responder.resolve();
        return true;
    };
    return c;
}

}  // namespace quelt
