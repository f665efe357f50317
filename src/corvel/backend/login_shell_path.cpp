/*
 * Finds the PATH that the user's login shell sets up. It runs the shell as an interactive login
 * shell with a script, then reads the environment text between the first two markers in the
 * shell's output. import_login_shell_path does this synchronously. start_login_shell_path_import
 * starts the shell at once, then finishes it on a named thread, or inline when no thread starts.
 * It hands the result through a shared future held in a ChildSearchPath. On that asynchronous
 * path, failures are written to standard error and become an empty result.
 */
#include "backend/login_shell_path.hpp"

#include <cstdlib>
#include <future>

#include "backend/terminal_escapes.hpp"
#include "quelt/bounded_child_run.hpp"
#include "quelt/named_thread.hpp"
#include "quelt/unicode.hpp"
#include "quelt/user_database_home.hpp"
#include "quelt/write_all.hpp"

namespace corvel {

std::string login_shell_program() {
    const char* shell = std::getenv("SHELL");
    // A set but empty SHELL passes this check and is used as the program. Only a non-UTF-8 or
    // unset value falls back.
    if (shell && quelt::is_valid_utf8(shell)) return shell;
    return "/bin/zsh";
}

std::optional<std::string> login_shell_home() {
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset and falls through to the user database. With neither source,
    // the request's working directory stays unset.
    if (home && *home) return std::string(home);
    auto from_database = quelt::user_database_home();
    if (!from_database) return std::nullopt;
    return *from_database;
}

[[nodiscard]] quelt::Result<std::optional<std::string>> parse_login_shell_output(
    std::string_view stdout_bytes) {
    const std::string output = quelt::utf8_lossy(stdout_bytes);
    const std::size_t first = output.find(kShellEnvMarker);
    if (first == std::string::npos) return quelt::fail("invalid output from shell echo: " + output);
    // Only the text after the first marker and before the next is read, so profile chatter around
    // the script is dropped. Without a second marker, everything after the first marker is kept.
    std::string_view env_text = std::string_view(output).substr(first + kShellEnvMarker.size());
    if (const std::size_t second = env_text.find(kShellEnvMarker); second != std::string_view::npos)
        env_text = env_text.substr(0, second);

    const std::string clean = strip_terminal_escapes(env_text);
    std::optional<std::string> path;
    std::string_view rest = clean;
    // Each line is split at its first '='. Lines without one are skipped, and a later PATH line
    // replaces an earlier one. The whole name is compared, so "PATHX=..." does not match.
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        if (line.substr(0, eq) == "PATH") path = std::string(line.substr(eq + 1));
    }
    // No PATH line still counts as success, with nullopt, which keeps "the shell set no PATH"
    // apart from a failed run.
    return path;
}

namespace {

quelt::BoundedChildRequest login_shell_request(const LoginShellOptions& options) {
    quelt::BoundedChildRequest request;
    request.program = options.shell ? *options.shell : login_shell_program();
    request.args = {"-ilc", std::string(kShellEnvScript)};
    request.extra_env = {{"DISABLE_AUTO_UPDATE", "true"}};
    request.cwd = login_shell_home();
    request.timeout = options.timeout;
    return request;
}

[[nodiscard]] quelt::Result<std::optional<std::string>> read_login_shell_run(
    const quelt::Result<quelt::BoundedChildOutput>& run, std::chrono::milliseconds timeout) {
    // The order matters: a start error, then a timeout, then a failed exit. Only a successful exit
    // reaches the parser, and a run cut off at the bound is reported as a timeout.
    if (!run) return std::unexpected(run.error());
    if (run->timed_out)
        return quelt::fail("shell echo did not finish within " + quelt::describe_bound(timeout));
    if (!run->exited_with_success())
        return quelt::fail("failed to run shell echo: " + quelt::utf8_lossy(run->stderr_bytes));
    return parse_login_shell_output(run->stdout_bytes);
}

std::optional<std::string> path_or_report(const quelt::Result<std::optional<std::string>>& path) {
    if (path) return *path;
    // Only the asynchronous import reports here; the synchronous import returns the error to its
    // caller instead.
    quelt::write_stderr(std::string(kFixPathFailurePrefix) + path.error().message + "\n");
    return std::nullopt;
}

}  // namespace

[[nodiscard]] quelt::Result<std::optional<std::string>> import_login_shell_path(
    const LoginShellOptions& options) {
    return read_login_shell_run(quelt::run_bounded_child(login_shell_request(options)), options.timeout);
}

std::shared_ptr<quelt::ChildSearchPath> start_login_shell_path_import(const LoginShellOptions& options) {
    auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
    auto started = quelt::start_bounded_child(login_shell_request(options));
    if (!started) {
        // When the shell cannot start, the future is fulfilled at once with the reported failure,
        // and the search path gets no end action.
        promise->set_value(path_or_report(std::unexpected(started.error())));
        return std::make_shared<quelt::ChildSearchPath>(promise->get_future().share());
    }
    // Closing the application while the profile still runs ends the shell with its group.
    auto search_path = std::make_shared<quelt::ChildSearchPath>(
        promise->get_future().share(), [life = started->life] { quelt::end_bounded_child(*life); });
    // The started child moves into shared ownership so that the finish closure can hold it. The
    // closure may run on another thread after this function returns. On each path the promise is
    // set once.
    auto child = std::make_shared<quelt::StartedBoundedChild>(std::move(*started));
    auto finish = [promise, child, timeout = options.timeout] {
        promise->set_value(
            path_or_report(read_login_shell_run(quelt::finish_bounded_child(std::move(*child)), timeout)));
    };
    // Without a thread of its own the wait happens here, as it would have without the overlap.
    if (!quelt::start_thread({"login shell path", kLoginShellThreadStack}, finish)) finish();
    return search_path;
}

}  // namespace corvel
