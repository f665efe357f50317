// Arbitrary page arguments through the readers of the file choosers ("open", "save"), as the framework hands
// them over: JSON text parsed into the arguments object. Every refusal must be the one invalid-argument text,
// and what is accepted must keep the documented bounds. Input: the arguments' JSON text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "components/file_dialog_options.hpp"

namespace {

bool names_argument(const quelt::Error& error, std::string_view command) {
    return error.message.starts_with("invalid argument \"") &&
           error.message.find("\" of command \"" + std::string(command) + "\": ") != std::string::npos;
}

bool within_bounds(const quelt::detail::FileDialogOptions& options, bool save) {
    using namespace quelt::detail;
    const auto& path = options.default_path;
    if (options.title.size() > kMaxDialogTextBytes || path.size() > kMaxDialogPathBytes) return false;
    if (path.find('\0') != std::string::npos || options.title.find('\0') != std::string::npos) return false;
    if (!path.empty() && path.front() != '/' && (!save || path.find('/') != std::string::npos)) return false;
    if (save && (options.mode != FileDialogMode::save || options.multiple)) return false;
    if (options.mode == FileDialogMode::open_directories && !options.filters.empty()) return false;
    if (options.filters.size() > kMaxFileFilters) return false;
    for (const auto& filter : options.filters) {
        if (filter.name.empty() || filter.name.size() > kMaxDialogTextBytes) return false;
        if (filter.extensions.empty() || filter.extensions.size() > kMaxFilterExtensions) return false;
        for (const auto& extension : filter.extensions) {
            if (extension.empty() || extension.size() > kMaxExtensionBytes) return false;
            // A pattern holds no glob character the extension did not mean.
            if (extension != "*" && extension_pattern(extension).find_first_of("?\\") != std::string::npos)
                return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    nlohmann::json args = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (args.is_discarded()) return 0;
    for (std::string_view command : {"open", "save"}) {
        auto options = quelt::detail::file_dialog_options_from_args(args, command);
        if (!options && !names_argument(options.error(), command)) std::abort();
        if (options && !within_bounds(*options, command == "save")) std::abort();
    }
    return 0;
}
