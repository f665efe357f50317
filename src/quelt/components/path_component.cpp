// The "path" component: answers its commands on the main thread, at once (nothing here waits).
#include <filesystem>
#include <stdexcept>

#include "components/builtin_components.hpp"
#include "paths/path_commands.hpp"

namespace quelt::detail {

Component path_component() {
    Component c;
    c.name = "path";
    c.commands = [](const CommandCall& call, Responder& responder) {
        auto inputs = current_directory_inputs(call.app.identifier());
        if (!inputs) throw std::runtime_error(inputs.error().message);
        std::error_code error;
        auto cwd = std::filesystem::current_path(error);
        if (error && call.name == "resolve")
            throw std::runtime_error("cannot read the working directory: " + error.message());
        auto answer = answer_path_command(call.name, call.args, *inputs, error ? "/" : cwd.string());
        if (!answer) return false;
        responder.resolve(*answer);
        return true;
    };
    return c;
}

}  // namespace quelt::detail
