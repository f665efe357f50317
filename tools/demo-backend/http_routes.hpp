#pragma once
// The demo backend's HTTP interface on 127.0.0.1:
// - GET / is the single-page app; its hash picks the view: "#/mascot", "#/assistant", else the dashboard.
// - GET /api/state answers JSON: the agent environment, the language, the keep-awake request and the
//   shell's last answer.
// - POST /keep-awake?on=1 (or 0) prints the keep-awake request line. It needs the header
//   "X-Corvel-Demo: 1", which a page of another origin cannot send without a preflight this server never
//   grants.

#include <cstdint>
#include <string>

#include "backend_settings.hpp"
#include "keep_awake_link.hpp"
#include "line_output.hpp"

namespace httplib {
class Server;
}

namespace demo {

struct RouteContext {
    const BackendSettings& settings;
    KeepAwakeLink& keep_awake;
    LineOutput& output;
    std::uint16_t port = 0;  // set before the server starts listening
};

// The state document served at /api/state. Any thread.
std::string state_json(const RouteContext& context);

// Main thread, before listening. The handlers run on the server's worker threads and read the context,
// which must outlive the server.
void install_routes(httplib::Server& server, RouteContext& context);

}  // namespace demo
