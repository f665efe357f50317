/*
 * Maps a page's path command name and JSON arguments to a JSON answer, handing the lexical work to
 * posix_path and the base-directory lookup to base_directory_path. resolve_in_directory checks the
 * relative part before it looks up the base, so a rejected path never reaches the lookup.
 */
#include "paths/path_commands.hpp"

#include <stdexcept>

#include "ipc/command_args.hpp"
#include "paths/posix_path.hpp"

namespace quelt {

[[nodiscard]] Result<std::string> resolve_in_directory(BaseDirectory directory, std::string_view relative,
                                                       const DirectoryInputs& inputs) {
    // Refused on the raw text, before normalising: normalize keeps a leading "/", and the answer
    // must lie inside the base.
    if (posix_path::is_absolute(relative))
        return fail("the path \"" + std::string(relative) + "\" must be relative to the base directory");
    // Normalising first turns "a/../../b" into "../b", which the next check catches, while
    // "a/../b" becomes "b" and passes.
    std::string inside = posix_path::normalize(relative);
    if (posix_path::climbs_out(inside))
        return fail("the path \"" + std::string(relative) + "\" climbs out of the base directory");
    auto base = base_directory_path(directory, inputs);
    if (!base) return base;
    // An empty or all-"." relative part normalises to ".", so the answer is the base itself rather
    // than "<base>/.".
    return inside == "." ? posix_path::normalize(*base) : posix_path::normalize(*base + "/" + inside);
}

std::optional<nlohmann::json> answer_path_command(std::string_view command, const nlohmann::json& args,
                                                  const DirectoryInputs& inputs, std::string_view cwd) {
    // A lambda, so "path" is required only by the commands that read it; join and resolve take
    // "paths" instead.
    auto path = [&] { return args::required_string(args, command, "path"); };
    if (command == "basename") {
        auto suffix = args::optional_string(args, command, "ext");
        return posix_path::basename(path(), suffix.value_or(""));
    }
    if (command == "dirname") return posix_path::dirname(path());
    if (command == "extname") return posix_path::extname(path());
    if (command == "is_absolute") return posix_path::is_absolute(path());
    if (command == "normalize") return posix_path::normalize(path());
    if (command == "join") return posix_path::join(args::required_strings(args, command, "paths"));
    if (command == "resolve") return posix_path::resolve(args::required_strings(args, command, "paths"), cwd);
    // A missing or unparsable directory is std::invalid_argument, while a failed lookup or a
    // refused path is std::runtime_error.
    if (command == "resolve_directory") {
        if (args::absent(args, "directory"))
            throw std::invalid_argument(args::invalid_text(command, "directory", "a base directory"));
        auto directory = parse_base_directory(args["directory"]);
        if (!directory)
            throw std::invalid_argument(args::invalid_text(command, "directory", "a base directory") + ": " +
                                        directory.error().message);
        // A missing "path" becomes "", which resolves to the base directory itself.
        auto relative = args::optional_string(args, command, "path");
        auto resolved = resolve_in_directory(*directory, relative.value_or(""), inputs);
        if (!resolved) throw std::runtime_error(resolved.error().message);
        return *resolved;
    }
    // A name this component does not know is not an error: nullopt, not an exception.
    return std::nullopt;
}

}  // namespace quelt
