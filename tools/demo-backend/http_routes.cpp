/*
 * Serves the demo backend's page and its JSON state, and a POST that changes keep-awake. Each
 * request handler reads the shared RouteContext through state_json, and the keep-awake handler
 * updates it through request_keep_awake before answering with the new state. The logger writes one
 * line per request to standard error, except for state polling.
 */
#include "http_routes.hpp"

#include <httplib.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app_page.hpp"

namespace demo {

namespace {

constexpr const char* json_type = "application/json";

// An unset value becomes JSON null and a set one a string, so the page can tell an unset variable
// from an empty one.
nlohmann::ordered_json optional_text(const std::optional<std::string>& value) {
    if (!value) return nullptr;
    return *value;
}

// Polling the state would flood the shell's error output, so only other requests are echoed.
bool worth_logging(const httplib::Request& request) { return request.path != "/api/state"; }

}  // namespace

// ordered_json keeps insertion order, so the keys come out as listed here and the env entries in
// agent_variable_names order.
std::string state_json(const RouteContext& context) {
    nlohmann::ordered_json env = nlohmann::ordered_json::object();
    for (const auto& [name, value] : context.settings.agent_env) env[name] = optional_text(value);
    KeepAwakeView keep_awake = keep_awake_view(context.keep_awake);
    nlohmann::ordered_json state = {
        {"pid", static_cast<long>(::getpid())},
        {"port", context.port},
        {"watch_stdin", context.settings.watch_stdin},
        {"language", context.settings.language},
        {"env", env},
        {"keep_awake",
         {{"requested", optional_text(keep_awake.requested)},
          {"shell", optional_text(keep_awake.shell_status)},
          {"shell_answers", keep_awake.shell_answers},
          {"stdin_open", keep_awake.stdin_open}}},
    };
    // Environment values need not be UTF-8; the page gets U+FFFD in their place instead of an error.
    return state.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The handlers hold `context` by reference, so it must outlive the server's handling of requests.
void install_routes(httplib::Server& server, RouteContext& context) {
    server.Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Cache-Control", "no-store");
        response.set_content(std::string(app_page_html()), "text/html; charset=utf-8");
    });
    server.Get("/favicon.ico",
               [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
    server.Get("/api/state", [&context](const httplib::Request&, httplib::Response& response) {
        response.set_header("Cache-Control", "no-store");
        response.set_content(state_json(context), json_type);
    });
    server.Post("/keep-awake", [&context](const httplib::Request& request, httplib::Response& response) {
        // The header is checked before the parameter, so a request without it gets 403 even when
        // `on` is also wrong.
        if (request.get_header_value("X-Corvel-Demo") != "1") {
            response.status = 403;
            response.set_content(R"({"error":"missing X-Corvel-Demo header"})", json_type);
            return;
        }
        std::string on = request.get_param_value("on");
        // Only "1" and "0" are accepted; "true" or an absent parameter gives 400.
        if (on != "1" && on != "0") {
            response.status = 400;
            response.set_content(R"({"error":"on must be 1 or 0"})", json_type);
            return;
        }
        request_keep_awake(context.keep_awake, context.output, on == "1");
        // A successful change answers with the whole state, as /api/state does.
        response.set_content(state_json(context), json_type);
    });
    server.set_logger([&context](const httplib::Request& request, const httplib::Response& response) {
        if (!worth_logging(request)) return;
        std::string line = request.method + " " + request.path;
        // Failures carry their status: a rejected POST logs "POST /keep-awake -> 403".
        if (response.status >= 400) line += " -> " + std::to_string(response.status);
        print_stderr_line(context.output, line);
    });
}

}  // namespace demo
