/*
 * Builds the help and version texts and scans the arguments for those two options before anything
 * else starts.
 */
#include "main/command_line.hpp"

namespace corvel {

std::string usage_text(std::string_view version) {
    return "Usage: corvel [--assistant] [ARGUMENT...]\n"
           "       corvel --help | --version\n"
           "\n"
           "Corvel " +
           std::string(version) +
           " starts its backend and shows the interface it serves.\n"
           "A second launch hands its arguments to the running instance and ends.\n"
           "\n"
           "Options:\n"
           "  --assistant, --asistente  show the voice assistant instead of the main window\n"
           "  -h, --help                print this help and exit\n"
           "  --version                 print the version and exit\n"
           "\n"
           "It needs a graphical session: DISPLAY (X11) or WAYLAND_DISPLAY.\n"
           "See corvel(1) for the environment it reads and the files it writes.\n";
}

std::optional<InformationalAnswer> informational_answer(const std::vector<std::string>& args,
                                                        std::string_view version) {
    // The first match wins, so "corvel --version --help" prints only the version line.
    for (const auto& arg : args) {
        // Arguments after "--" belong to the application: "corvel -- --help" gives nullopt.
        if (arg == "--") break;
        if (arg == "--help" || arg == "-h") return InformationalAnswer{usage_text(version)};
        if (arg == "--version") return InformationalAnswer{"corvel " + std::string(version) + "\n"};
    }
    return std::nullopt;
}

}  // namespace corvel
