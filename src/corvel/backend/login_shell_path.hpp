#pragma once
// Taking PATH from the user's login shell, so that programs started from the desktop see the same
// commands as a terminal. The process environment is left alone: the PATH reaches our children through
// a quelt::ChildSearchPath, so threads that read the environment meanwhile never see it change.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quelt/child_search_path.hpp"
#include "quelt/error.hpp"

namespace corvel {

inline constexpr std::string_view kShellEnvMarker = "_SHELL_ENV_DELIMITER_";
inline constexpr std::string_view kShellEnvScript =
    "echo -n \"_SHELL_ENV_DELIMITER_\"; env; echo -n \"_SHELL_ENV_DELIMITER_\"; exit";
inline constexpr std::string_view kFixPathFailurePrefix = "[shell] could not fix PATH from login shell: ";
inline constexpr std::chrono::milliseconds kLoginShellTimeout{10'000};
// The waiting thread reads the shell's output through a 64 KiB buffer on its stack.
inline constexpr std::size_t kLoginShellThreadStack = 512 * 1024;

struct LoginShellOptions {
    // The shell to run; when absent, SHELL if it is set and valid UTF-8, else "/bin/zsh".
    std::optional<std::string> shell;
    // A shell still running at this bound is ended with its whole process group; the import fails.
    std::chrono::milliseconds timeout = kLoginShellTimeout;
};

// SHELL when it is set and valid UTF-8, else "/bin/zsh".
std::string login_shell_program();

// HOME when set and not empty, else the home directory of the current user's passwd entry.
std::optional<std::string> login_shell_home();

// Reads the shell's standard output: the text between the first marker and the next (or the end),
// with terminal escape sequences removed, gives the value of the last line named exactly "PATH"
// (nullopt when there is none). Fails with "invalid output from shell echo: " and the output when it
// holds no marker. Pure; any thread.
[[nodiscard]] quelt::Result<std::optional<std::string>> parse_login_shell_output(
    std::string_view stdout_bytes);

// Runs the login shell with "-ilc" and the marker script, in the home directory, with
// DISABLE_AUTO_UPDATE=true for the shell only, and returns the PATH it reported (nullopt: none).
// Failure texts: the system's error text; "failed to run shell echo: " and its standard error;
// "invalid output from shell echo: " and its output; "shell echo did not finish within 10 s".
[[nodiscard]] quelt::Result<std::optional<std::string>> import_login_shell_path(
    const LoginShellOptions& options = {});

// The start-up step, overlapped with the toolkit's start-up: the shell is started here, on the calling
// thread (starting it reads the environment, so call it before other threads exist), and waited for on a
// thread of its own (or here, when no thread can be started). The value is the PATH the shell reported,
// nullopt when it reported none; on a failure the thread writes "[shell] could not fix PATH from login
// shell: ", the failure's text and a line break to standard error, and the value is nullopt, so children
// keep the inherited PATH. Its stop_producer ends the shell's whole group while the shell still runs.
std::shared_ptr<quelt::ChildSearchPath> start_login_shell_path_import(const LoginShellOptions& options = {});

}  // namespace corvel
