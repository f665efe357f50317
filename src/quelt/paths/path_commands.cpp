#include "paths/path_commands.hpp"

#include "paths/posix_path.hpp"
#include "quelt/command_args.hpp"

namespace quelt {

[[nodiscard]] Result<std::string> resolve_in_directory(BaseDirectory directory, std::string_view relative,
                                                       const DirectoryInputs& inputs) {
    if (posix_path::is_absolute(relative))
        return fail("the path \"" + std::string(relative) + "\" must be relative to the base directory");
    std::string inside = posix_path::normalize(relative);
    if (posix_path::climbs_out(inside))
        return fail("the path \"" + std::string(relative) + "\" climbs out of the base directory");
    auto base = base_directory_path(directory, inputs);
    if (!base) return base;
    return inside == "." ? posix_path::normalize(*base) : posix_path::normalize(*base + "/" + inside);
}

Result<std::optional<nlohmann::json>> answer_path_command(std::string_view command,
                                                          const nlohmann::json& args,
                                                          const DirectoryInputs& inputs,
                                                          std::string_view cwd) {
    using Answer = std::optional<nlohmann::json>;
    // One path in, one JSON value out.
    auto on_path = [&](auto operation) -> Result<Answer> {
        auto path = args::required_string(args, command, "path");
        if (!path) return std::unexpected(path.error());
        return Answer(operation(*path));
    };
    if (command == "basename") {
        auto suffix = args::optional_string(args, command, "ext");
        if (!suffix) return std::unexpected(suffix.error());
        return on_path(
            [&](const std::string& path) { return posix_path::basename(path, suffix->value_or("")); });
    }
    if (command == "dirname") return on_path(posix_path::dirname);
    if (command == "extname") return on_path(posix_path::extname);
    if (command == "is_absolute") return on_path(posix_path::is_absolute);
    if (command == "normalize") return on_path(posix_path::normalize);
    if (command == "join" || command == "resolve") {
        auto paths = args::required_strings(args, command, "paths");
        if (!paths) return std::unexpected(paths.error());
        return Answer(command == "join" ? posix_path::join(*paths) : posix_path::resolve(*paths, cwd));
    }
    if (command == "resolve_directory") {
        constexpr std::string_view expected = "a base directory (a number from 1 to 23 or a name)";
        const auto* value = args::find(args, "directory");
        if (value == nullptr || value->is_null())
            return args::invalid(command, "directory", expected, args::kind_of(value));
        auto directory = parse_base_directory(*value);
        if (!directory)
            return args::invalid(
                command, "directory", expected,
                value->is_number() || value->is_string() ? args::shown(*value) : args::kind_of(value));
        auto relative = args::optional_string(args, command, "path");
        if (!relative) return std::unexpected(relative.error());
        auto resolved = resolve_in_directory(*directory, relative->value_or(""), inputs);
        if (!resolved) return std::unexpected(resolved.error());
        return Answer(std::move(*resolved));
    }
    return Answer();
}

}  // namespace quelt
