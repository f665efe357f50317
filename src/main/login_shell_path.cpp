/*
 * Runs the user's login shell interactively with a script that prints its environment between two
 * markers, takes PATH from that output and sets it in this process. Any failure (spawning,
 * timeout, non-zero exit or output without a marker) is written to standard error with a prefix,
 * and PATH stays as it was.
 */
#include "main/login_shell_path.hpp"

#include <cstdlib>

#include "main/bounded_child_run.hpp"
#include "main/terminal_escapes.hpp"
#include "quelt/unicode.hpp"
#include "quelt/user_database_home.hpp"
#include "quelt/write_all.hpp"

namespace corvel {

std::string login_shell_program() {
    const char* shell = std::getenv("SHELL");
    // An unset SHELL, or one that is not valid UTF-8, falls back to "/bin/zsh".
    if (shell && quelt::is_valid_utf8(shell)) return shell;
    return "/bin/zsh";
}

std::optional<std::string> login_shell_home() {
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset, and the user database is asked instead; without either, the
    // shell starts in the inherited directory.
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
    // The text after the first marker, cut at the second when there is one; anything the shell
    // prints before the marker is ignored.
    std::string_view env_text = std::string_view(output).substr(first + kShellEnvMarker.size());
    if (const std::size_t second = env_text.find(kShellEnvMarker); second != std::string_view::npos)
        env_text = env_text.substr(0, second);

    // Escapes are removed before parsing, so colour codes from the shell's start-up scripts do not
    // end up in names or values.
    const std::string clean = strip_terminal_escapes(env_text);
    std::optional<std::string> path;
    std::string_view rest = clean;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        // The last PATH line wins: "PATH=/a\nPATH=/b" gives "/b". Lines without '=' are skipped,
        // and output without PATH gives an empty optional, which is still a success.
        if (line.substr(0, eq) == "PATH") path = std::string(line.substr(eq + 1));
    }
    return path;
}

[[nodiscard]] quelt::Result<std::optional<std::string>> import_login_shell_path(
    const LoginShellOptions& options) {
    BoundedChildRequest request;
    request.program = options.shell ? *options.shell : login_shell_program();
    // Interactive login shell, so the user's start-up files that set PATH are read before the
    // script runs.
    request.args = {"-ilc", std::string(kShellEnvScript)};
    request.extra_env = {{"DISABLE_AUTO_UPDATE", "true"}};
    request.cwd = login_shell_home();
    request.timeout = options.timeout;

    auto run = run_bounded_child(request);
    if (!run) return std::unexpected(run.error());
    // A timeout is checked before the exit status, since a child stopped at the bound has no
    // useful status.
    if (run->timed_out)
        return quelt::fail("shell echo did not finish within " + describe_bound(options.timeout));
    if (!run->exited_with_success())
        return quelt::fail("failed to run shell echo: " + quelt::utf8_lossy(run->stderr_bytes));
    return parse_login_shell_output(run->stdout_bytes);
}

void fix_path_from_login_shell(const LoginShellOptions& options) {
    auto path = import_login_shell_path(options);
    if (!path) {
        quelt::write_stderr(std::string(kFixPathFailurePrefix) + path.error().message + "\n");
        return;
    }
    // PATH is replaced only when the output held one.
    if (*path) ::setenv("PATH", (*path)->c_str(), 1);
}

}  // namespace corvel
