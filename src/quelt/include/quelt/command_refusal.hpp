#pragma once
// The texts with which a page command call is refused, shared by the access check and the command routing,
// and the one framework-internal command that the access check never refuses. Any thread.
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
inline std::string plugin_not_found_text(std::string_view plugin) {
    return "plugin " + std::string(plugin) + " not found";
}

}  // namespace quelt
