/*
 * Sets up and runs the shell plugin's URL opening. set_up_url_opener must run first: it reads the
 * "shell" settings' "open" string, compiles it into a scope and stores it in the app's state.
 * open_url then looks that state up, checks the URL against the scope, and launches "xdg-open"
 * with the URL as a detached process. It passes the child search path when one is stored, and no
 * search path otherwise.
 */
#include "quelt/url_opener.hpp"

#include <optional>

#include "process/detached_launch.hpp"
#include "quelt/child_search_path.hpp"
#include "quelt/url_open_scope.hpp"

namespace quelt {

namespace {

// Kept in the state store: the scope, compiled once at setup.
struct UrlOpenerState {
    std::optional<UrlOpenScope> scope;
};

}  // namespace

namespace detail {

[[nodiscard]] Result<void> set_up_url_opener(AppHandle& app) {
    auto state = std::make_shared<UrlOpenerState>();
    const nlohmann::json* settings = app.plugin_settings("shell");
    if (settings != nullptr && settings->is_object() && settings->contains("open")) {
        const auto& open = (*settings)["open"];
        if (!open.is_string()) return fail("the shell settings' \"open\" must be a regular expression text");
        auto scope = compile_url_open_scope(open.get<std::string>());
        if (!scope) return std::unexpected(scope.error());
        state->scope = std::move(*scope);
    }
    // The state is stored even when there is no "open" setting. Its scope is then empty, so
    // open_url refuses every URL with "not set up".
    app.manage(std::move(state));
    return {};
}

}  // namespace detail

[[nodiscard]] Result<void> open_url(const AppHandle& app, std::string_view url) {
    auto state = app.try_state<UrlOpenerState>();
    if (!state || !state->scope) return fail("the URL opener is not set up");
    // The scope check runs before any launch, so a refused URL never reaches xdg-open.
    if (auto admitted = check_url_open(*state->scope, url); !admitted) return admitted;
    std::optional<std::string> search_path;
    if (auto child_path = app.try_state<ChildSearchPath>()) search_path = child_path->value();
    return launch_detached({"xdg-open", std::string(url)}, search_path);
}

}  // namespace quelt
