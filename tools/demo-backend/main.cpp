// The demo backend: serves a small app on 127.0.0.1, announces its port on standard output, asks the shell
// to keep the machine awake when the page says so, and ends on SIGTERM, SIGINT or (when the shell asks for
// it) the end of standard input. Exit status 0 for every requested end; 1 when the port cannot be bound;
// 2 for a bad setting.

#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "backend_settings.hpp"
#include "http_routes.hpp"
#include "keep_awake_link.hpp"
#include "line_output.hpp"
#include "stdin_reader.hpp"
#include "stop_request.hpp"

namespace {

// Everything the detached reader and signal threads touch; they hold it by shared pointer, so it outlives
// main's return while the process is ending.
struct Backend {
    demo::BackendSettings settings;
    demo::LineOutput output;
    demo::KeepAwakeLink keep_awake;
    httplib::Server server;
    demo::ServerStop stop{server};
    demo::RouteContext routes{settings, keep_awake, output};
};

// A requested end: the listener returns and main finishes, or, when open connections hold the server past
// its stop limit, the process ends here; nothing is left to save either way.
void stop_backend(Backend& backend) {
    if (demo::request_server_stop(backend.stop)) return;
    demo::print_stderr_line(backend.output, "demo backend: stopped");
    std::_Exit(0);
}

}  // namespace

int main() {
    ::signal(SIGPIPE, SIG_IGN);
    demo::block_stop_signals();

    auto settings = demo::read_backend_settings();
    auto backend = std::make_shared<Backend>();
    if (!settings) {
        demo::print_stderr_line(backend->output, "demo backend: " + settings.error());
        return 2;
    }
    backend->settings = std::move(*settings);
    demo::print_stderr_line(backend->output,
                            "demo backend: starting (pid " + std::to_string(::getpid()) + ")");
    for (const auto& [name, value] : backend->settings.agent_env) {
        demo::print_stderr_line(backend->output, "demo backend: " + name + "=" + value.value_or("(unset)"));
    }

    demo::install_routes(backend->server, backend->routes);
    int port = backend->settings.port;
    if (port == 0) {
        port = backend->server.bind_to_any_port("127.0.0.1");
    } else if (!backend->server.bind_to_port("127.0.0.1", port)) {
        port = -1;
    }
    if (port <= 0) {
        demo::print_stderr_line(backend->output, "demo backend: could not bind 127.0.0.1");
        return 1;
    }
    backend->routes.port = static_cast<std::uint16_t>(port);

    demo::watch_stop_signals([backend](int signal_number) {
        demo::print_stderr_line(backend->output, signal_number == SIGTERM ? "demo backend: SIGTERM, stopping"
                                                                          : "demo backend: SIGINT, stopping");
        stop_backend(*backend);
    });
    demo::start_stdin_reader(
        [backend](const std::string& line) {
            if (auto status = demo::note_shell_line(backend->keep_awake, line)) {
                demo::print_stderr_line(backend->output, "demo backend: shell keep-awake " + *status);
            }
        },
        [backend] {
            demo::note_stdin_closed(backend->keep_awake);
            if (!backend->settings.watch_stdin) return;
            demo::print_stderr_line(backend->output, "demo backend: stdin closed, stopping");
            stop_backend(*backend);
        });

    demo::print_stdout_line(backend->output, "TORVA_AGENT_LISTENING port=" + std::to_string(port));
    demo::print_stderr_line(backend->output,
                            "demo backend: serving http://127.0.0.1:" + std::to_string(port) + "/");
    backend->server.listen_after_bind();
    demo::mark_listen_ended(backend->stop);
    demo::print_stderr_line(backend->output, "demo backend: stopped");
    return 0;
}
