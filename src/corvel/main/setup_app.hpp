#pragma once
// The start-up hook: shared state, the backend child with its environment, and the long-running work that
// follows from it.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "quelt/app_handle.hpp"
#include "quelt/error.hpp"

namespace corvel {

// What the hook needs besides the application handle.
struct SetupInputs {
    std::string version;            // "0.1.23"
    std::vector<std::string> args;  // the process's arguments, program path first
};

// The ten variables of the backend's environment, in their order. `lookup` reads the shell's own
// environment (nullopt: unset or not valid UTF-8). Pure.
struct BackendEnvInputs {
    std::string tts_bin;
    std::filesystem::path data_dir;
    std::string version;
    std::filesystem::path frontend_dir;
    std::filesystem::path runtime_deps_dir;
};
std::vector<std::pair<std::string, std::string>> backend_environment(
    const BackendEnvInputs& inputs, const std::function<std::optional<std::string>(const char*)>& lookup);

// The getenv-based lookup: the value when set and valid UTF-8.
std::optional<std::string> utf8_env(const char* name);

// Runs once on the main thread when the loop is ready, after "main" exists. The backend starts once the
// login shell's PATH is in, which may be after the hook has returned; a failure of either stops the program.
[[nodiscard]] quelt::Result<void> setup_app(quelt::AppHandle app, const SetupInputs& inputs);

}  // namespace corvel
