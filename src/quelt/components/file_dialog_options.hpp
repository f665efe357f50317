#pragma once
// The file dialogs pages open ("plugin:dialog|open", "save"): the readers of their arguments and the shape of
// their answers. Toolkit-free, so the rules are tested without a display; the chooser itself is in gtk/.
// Pure; any thread.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quelt/error.hpp"

namespace quelt::detail {

// Bounds of a page's arguments, so that no page can make the chooser hold more than a person can read.
inline constexpr std::size_t kMaxFileFilters = 32;
inline constexpr std::size_t kMaxFilterExtensions = 64;
inline constexpr std::size_t kMaxExtensionBytes = 32;
inline constexpr std::size_t kMaxDialogTextBytes = 1024;  // the title, a filter's name
inline constexpr std::size_t kMaxDialogPathBytes = 4096;  // PATH_MAX

// Refused while a file dialog from the same window is still waiting for its answer.
inline constexpr std::string_view kFileDialogAlreadyOpenText =
    "a file dialog is open over this window already; wait for its answer";

enum class FileDialogMode { open_files, open_directories, save };

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // "png", "tar.gz", or "*" for every file
};

struct FileDialogOptions {
    FileDialogMode mode = FileDialogMode::open_files;
    bool multiple = false;            // open only
    std::string title;                // empty: the default title of the mode
    std::string default_path;         // empty: none; else absolute, or (save only) a bare file name
    std::vector<FileFilter> filters;  // none when choosing directories
};

// "open" {"title"?, "defaultPath"?, "directory"?, "multiple"?, "filters"?} or "save" {"title"?,
// "defaultPath"?, "filters"?}, by `command`. Bad arguments give the invalid-argument error naming the first
// one the reader cannot take; a list past its bound is refused before its elements are read.
[[nodiscard]] Result<FileDialogOptions> file_dialog_options_from_args(const nlohmann::json& args,
                                                                      std::string_view command);

// The title the chooser shows.
std::string file_dialog_title(const FileDialogOptions& options);

// A glob that matches file names ending in "." and the extension in any letter case ("*.[pP][nN][gG]"), or
// every file for "*". The extension is one file_dialog_options_from_args accepted.
std::string extension_pattern(std::string_view extension);

// The page's answer for the paths the user chose: nullopt (cancelled) is null; else a list with
// `multiple`, the one path without. A path that is not UTF-8 cannot reach a page intact and is refused
// rather than mangled.
[[nodiscard]] Result<nlohmann::json> file_dialog_answer(const std::optional<std::vector<std::string>>& chosen,
                                                        bool multiple);

}  // namespace quelt::detail
