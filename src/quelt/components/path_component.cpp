// The "path" component: answers its commands on the main thread, at once (nothing here waits).
#include <filesystem>

#include "components/builtin_components.hpp"
#include "paths/path_commands.hpp"

namespace quelt::detail {

Component path_component() {
    Component c;
    c.name = "path";
    c.commands = [](const CommandCall& call, Responder responder) -> Handled {
        // The inputs are worked out on each call from the app identifier; if that fails, every
        // command is refused.
        auto inputs = current_directory_inputs(call.app.identifier());
        if (!inputs) return std::unexpected(inputs.error());
        std::error_code error;
        auto cwd = std::filesystem::current_path(error);
        // Only "resolve" is refused when the working directory cannot be read; other commands get
        // "/" in its place.
        if (error && call.name == "resolve")
            return fail("cannot read the working directory: " + error.message());
        auto answer = answer_path_command(call.name, call.args, *inputs, error ? "/" : cwd.string());
        if (!answer) return std::unexpected(answer.error());
        // An empty answer returns false without resolving the responder.
        if (!*answer) return false;
        responder.resolve(**answer);
        return true;
    };
    return c;
}

}  // namespace quelt::detail
