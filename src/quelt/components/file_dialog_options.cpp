/*
 * Turns a page's file-dialog command arguments into FileDialogOptions and converts the dialog's
 * result back into JSON for the page. Each reader checks one key and, on failure, returns an
 * args::invalid error naming the key path (such as filters[2].extensions[0]), what was expected
 * and what was found, so the first bad field ends the parse. The entry point reads title and
 * defaultPath, then the directory and multiple flags for non-save commands, then filters.
 * file_dialog_title and extension_pattern prepare values for the toolkit.
 */
#include "components/file_dialog_options.hpp"

#include "quelt/command_args.hpp"
#include "quelt/unicode.hpp"

namespace quelt::detail {

namespace {

// Used in place of showing a long string so the error stays short; for example, a 5000-byte title
// is reported as "a string of 5000 bytes".
std::string bytes_of(std::size_t size) { return "a string of " + std::to_string(size) + " bytes"; }

// What the refusal of a string names as found, or nothing when the string passes the common rules (at most
// `max` bytes, no NUL, which would cut it short on its way to the toolkit).
std::optional<std::string> string_fault(const std::string& text, std::size_t max) {
    // The length check comes first, so an oversized string is described by its size even when it
    // also holds a NUL.
    if (text.size() > max) return bytes_of(text.size());
    if (text.find('\0') != std::string::npos) return "a string holding a NUL character";
    return std::nullopt;
}

// The optional string `key` (absent or null: empty) under the common rules, refused as not `expected`.
[[nodiscard]] Result<std::string> read_text(const nlohmann::json& args, std::string_view command,
                                            std::string_view key, std::string_view expected,
                                            std::size_t max) {
    const auto* value = args::find(args, key);
    // Absent and null both yield an empty string, which the later code treats as not given.
    if (value == nullptr || value->is_null()) return std::string();
    if (!value->is_string()) return args::invalid(command, key, expected, args::kind_of(value));
    const auto& text = value->get_ref<const std::string&>();
    if (auto fault = string_fault(text, max)) return args::invalid(command, key, expected, *fault);
    return text;
}

[[nodiscard]] Result<std::string> read_title(const nlohmann::json& args, std::string_view command) {
    return read_text(args, command, "title",
                     "a string of at most " + std::to_string(kMaxDialogTextBytes) + " bytes or null",
                     kMaxDialogTextBytes);
}

bool is_file_name(std::string_view path) {
    // Accepts a bare name with no slash, except the "." and ".." entries: "notes.txt" passes,
    // while "docs/notes.txt" and ".." do not.
    return path.find('/') == std::string_view::npos && path != "." && path != "..";
}

[[nodiscard]] Result<std::string> read_default_path(const nlohmann::json& args, std::string_view command,
                                                    bool save) {
    const std::string bound = "of at most " + std::to_string(kMaxDialogPathBytes) + " bytes";
    const std::string expected =
        save ? "an absolute path or a file name, " + bound : "an absolute path " + bound;
    auto path = read_text(args, command, "defaultPath", expected, kMaxDialogPathBytes);
    if (!path) return std::unexpected(path.error());
    // An empty value means no default and is accepted. Otherwise open dialogs need an absolute
    // path, while save also accepts a bare file name.
    if (path->empty() || path->front() == '/' || (save && is_file_name(*path))) return path;
    return args::invalid(command, "defaultPath", expected, args::shown(nlohmann::json(*path)));
}

[[nodiscard]] Result<bool> read_flag(const nlohmann::json& args, std::string_view command,
                                     std::string_view key) {
    const auto* value = args::find(args, key);
    // Absent or null counts as false.
    if (value == nullptr || value->is_null()) return false;
    if (!value->is_boolean()) return args::invalid(command, key, "a boolean or null", args::kind_of(value));
    return value->get<bool>();
}

bool is_extension(std::string_view text) {
    // "*" is accepted on its own as the every-file extension.
    if (text == "*") return true;
    // A leading or trailing dot is refused, so ".png" and "tar." fail while "tar.gz" passes.
    if (text.empty() || text.size() > kMaxExtensionBytes || text.front() == '.' || text.back() == '.')
        return false;
    for (char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '-' || c == '+' || c == '.';
        if (!ok) return false;
    }
    return true;
}

[[nodiscard]] Result<std::vector<std::string>> read_extensions(const nlohmann::json& filter,
                                                               std::string_view command,
                                                               const std::string& path) {
    const std::string key = path + ".extensions";
    const std::string expected = "an array of 1 to " + std::to_string(kMaxFilterExtensions) + " extensions";
    const auto* value = args::find(filter, "extensions");
    if (value == nullptr || !value->is_array())
        return args::invalid(command, key, expected, args::kind_of(value));
    if (value->empty()) return args::invalid(command, key, expected, "an empty array");
    // Measured before a single element is read.
    if (value->size() > kMaxFilterExtensions)
        return args::invalid(command, key, expected, "an array of " + std::to_string(value->size()));
    // Shared by every element's error; each error also names its own index, as in
    // filters[0].extensions[3].
    const std::string one = "an extension without its dot (\"png\", \"tar.gz\"): at most " +
                            std::to_string(kMaxExtensionBytes) +
                            " letters, digits, \"_\", \"-\", \"+\" and inner \".\", or \"*\" for every file";
    std::vector<std::string> out;
    out.reserve(value->size());
    for (std::size_t i = 0; i < value->size(); ++i) {
        const auto& extension = (*value)[i];
        const std::string at = key + "[" + std::to_string(i) + "]";
        if (!extension.is_string()) return args::invalid(command, at, one, args::kind_of(&extension));
        const auto& text = extension.get_ref<const std::string&>();
        // An overlong extension is reported by its size rather than its text; other bad text is
        // shown as given.
        if (!is_extension(text))
            return args::invalid(
                command, at, one,
                text.size() > kMaxExtensionBytes ? bytes_of(text.size()) : args::shown(extension));
        out.push_back(text);
    }
    return out;
}

[[nodiscard]] Result<FileFilter> read_filter(const nlohmann::json& value, std::string_view command,
                                             const std::string& path) {
    // Each filter must be an object; its path, such as filters[1], prefixes the key in all of its
    // errors.
    if (!value.is_object())
        return args::invalid(command, path, "a filter {\"name\", \"extensions\"}", args::kind_of(&value));
    const std::string expected =
        "a non-empty string of at most " + std::to_string(kMaxDialogTextBytes) + " bytes";
    const auto* name = args::find(value, "name");
    if (name == nullptr || !name->is_string())
        return args::invalid(command, path + ".name", expected, args::kind_of(name));
    const auto& text = name->get_ref<const std::string&>();
    // Emptiness is checked before the common rules, so "" gets its own message.
    if (text.empty()) return args::invalid(command, path + ".name", expected, "an empty string");
    if (auto fault = string_fault(text, kMaxDialogTextBytes))
        return args::invalid(command, path + ".name", expected, *fault);
    auto extensions = read_extensions(value, command, path);
    if (!extensions) return std::unexpected(extensions.error());
    return FileFilter{text, std::move(*extensions)};
}

[[nodiscard]] Result<std::vector<FileFilter>> read_filters(const nlohmann::json& args,
                                                           std::string_view command) {
    const std::string expected =
        "an array of at most " + std::to_string(kMaxFileFilters) + " filters or null";
    const auto* value = args::find(args, "filters");
    // Giving no filters is allowed and yields an empty list.
    if (value == nullptr || value->is_null()) return std::vector<FileFilter>{};
    if (!value->is_array()) return args::invalid(command, "filters", expected, args::kind_of(value));
    // The count is checked before any filter is read, so an oversized array costs no per-element
    // work.
    if (value->size() > kMaxFileFilters)
        return args::invalid(command, "filters", expected, "an array of " + std::to_string(value->size()));
    std::vector<FileFilter> out;
    out.reserve(value->size());
    for (std::size_t i = 0; i < value->size(); ++i) {
        // The first bad filter ends the whole read.
        auto filter = read_filter((*value)[i], command, "filters[" + std::to_string(i) + "]");
        if (!filter) return std::unexpected(filter.error());
        out.push_back(std::move(*filter));
    }
    return out;
}

}  // namespace

Result<FileDialogOptions> file_dialog_options_from_args(const nlohmann::json& args,
                                                        std::string_view command) {
    // Any command other than "save" is treated as an open dialog.
    const bool save = command == "save";
    FileDialogOptions options;
    options.mode = save ? FileDialogMode::save : FileDialogMode::open_files;
    auto title = read_title(args, command);
    if (!title) return std::unexpected(title.error());
    options.title = std::move(*title);
    auto path = read_default_path(args, command, save);
    if (!path) return std::unexpected(path.error());
    options.default_path = std::move(*path);
    // For save dialogs the directory and multiple keys are neither read nor refused.
    if (!save) {
        auto directory = read_flag(args, command, "directory");
        if (!directory) return std::unexpected(directory.error());
        if (*directory) options.mode = FileDialogMode::open_directories;
        auto multiple = read_flag(args, command, "multiple");
        if (!multiple) return std::unexpected(multiple.error());
        options.multiple = *multiple;
    }
    // Filters are validated even for a directory chooser, although they are then dropped.
    auto filters = read_filters(args, command);
    if (!filters) return std::unexpected(filters.error());
    // A directory chooser would hide every directory whose name the patterns do not match.
    if (options.mode != FileDialogMode::open_directories) options.filters = std::move(*filters);
    return options;
}

std::string file_dialog_title(const FileDialogOptions& options) {
    // A title given by the page wins. Otherwise one is chosen from the mode and multiple; for
    // example, a multi-select folder chooser gets "Open Folders".
    if (!options.title.empty()) return options.title;
    switch (options.mode) {
        case FileDialogMode::open_directories:
            return options.multiple ? "Open Folders" : "Open Folder";
        case FileDialogMode::save:
            return "Save File";
        case FileDialogMode::open_files:
            // Falls out of the switch to the open-files titles below, which also cover any
            // unlisted mode value.
            break;
    }
    return options.multiple ? "Open Files" : "Open File";
}

// Builds a case-insensitive glob for one extension: "Png" becomes "*.[pP][nN][gG]". Digits, "_",
// "-", "+" and dots are copied unchanged, so "tar.gz" becomes "*.[tT][aA][rR].[gG][zZ]".
std::string extension_pattern(std::string_view extension) {
    if (extension == "*") return "*";
    std::string pattern = "*.";
    for (char c : extension) {
        const bool lower = c >= 'a' && c <= 'z';
        const bool upper = c >= 'A' && c <= 'Z';
        if (!lower && !upper) {
            pattern += c;
            continue;
        }
        // Each letter is bracketed with its lowercase form first, whatever case the input used.
        const char other = lower ? char(c - 'a' + 'A') : char(c - 'A' + 'a');
        pattern += '[';
        pattern += lower ? c : other;
        pattern += lower ? other : c;
        pattern += ']';
    }
    return pattern;
}

Result<nlohmann::json> file_dialog_answer(const std::optional<std::vector<std::string>>& chosen,
                                          bool multiple) {
    // A dialog that returned no value and an empty selection both answer null.
    if (!chosen || chosen->empty()) return nlohmann::json();
    // Every path is checked before any is returned, so one bad path fails the whole answer; the
    // message shows a lossy rendering of that path.
    for (const auto& path : *chosen)
        if (!is_valid_utf8(path))
            return fail("the chosen path \"" + utf8_lossy(path) +
                        "\" is not valid UTF-8, so the page cannot be given it intact");
    // A single-choice dialog answers with the first path as a string; a multiple-choice one
    // answers with an array of all the paths.
    if (!multiple) return nlohmann::json(chosen->front());
    return nlohmann::json(*chosen);
}

}  // namespace quelt::detail
