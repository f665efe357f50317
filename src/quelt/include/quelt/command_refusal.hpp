#pragma once
// The texts with which a page command call is refused, shared by the access check and the command routing,
// and the one framework-internal command that the access check never refuses. Any thread.
#include <cstddef>
#include <string>
#include <string_view>

namespace quelt {

// Fetches the data of a response channel; the transport's own plumbing, not a page-visible command.
inline constexpr std::string_view channel_fetch_command = "plugin:__quelt_channel__|fetch";

// A command name that would not reach the shell whole (a NUL or a lone surrogate in it).
inline constexpr std::string_view invalid_command_name_text = "invalid command name";
// The answer to a call whose document was unloaded or replaced before the answer came.
inline constexpr std::string_view calling_document_gone_text = "the calling document is gone";

inline std::string command_not_allowed_text(std::string_view name) {
    return "Command " + std::string(name) + " not allowed by ACL";
}
inline std::string command_not_found_text(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}
// The largest argument text a page call may carry, in bytes of its JSON text (16 MiB). A larger call is
// refused before its text is copied further or read, with arguments_too_large_text.
inline constexpr std::size_t kMaxCommandArgsBytes = std::size_t{16} << 20;

// A call whose argument text is over kMaxCommandArgsBytes (command.hpp): refused before it is read.
inline std::string arguments_too_large_text(std::string_view name, std::size_t size, std::size_t limit) {
    return "invalid arguments of command \"" + std::string(name) + "\": expected at most " +
           std::to_string(limit) + " bytes of JSON, found " + std::to_string(size);
}
inline std::string plugin_not_found_text(std::string_view plugin) {
    return "plugin " + std::string(plugin) + " not found";
}

}  // namespace quelt
