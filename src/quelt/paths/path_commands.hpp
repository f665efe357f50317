#pragma once
// The "path" component's eight commands as pure functions of their arguments, so they can be tested
// without an application. Pure; any thread.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "paths/base_directory.hpp"

namespace quelt {

// Answers basename {path, ext?}, dirname {path}, extname {path}, is_absolute {path}, join {paths},
// normalize {path}, resolve {paths} (against `cwd`) and resolve_directory {directory, path?}; nullopt for
// any other name. Bad arguments throw std::invalid_argument naming the command and the argument; a base
// directory that cannot be found, or a path that is absolute or climbs out of it with "..", throws
// std::runtime_error.
std::optional<nlohmann::json> answer_path_command(std::string_view command, const nlohmann::json& args,
                                                  const DirectoryInputs& inputs, std::string_view cwd);

// Resolves `relative` (may be empty) inside a base directory. Pure; any thread.
[[nodiscard]] Result<std::string> resolve_in_directory(BaseDirectory directory, std::string_view relative,
                                                       const DirectoryInputs& inputs);

}  // namespace quelt
