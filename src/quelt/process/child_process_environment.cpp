/*
 * Builds the "NAME=value" list a child starts with: this process's environment minus the
 * toolkit-only variables (the named list and the list's own variable), then the caller's
 * additions, each replacing earlier entries of its name; null_terminated turns such a list into
 * posix_spawn's pointer array.
 */
#include "process/child_process_environment.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "quelt/toolkit_environment.hpp"

namespace quelt {

std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& added) {
    std::vector<std::string> entries;
    const char* toolkit_only = std::getenv(kToolkitOnlyVariables);
    const std::string_view skipped = toolkit_only != nullptr ? toolkit_only : "";
    auto is_toolkit_only = [&](std::string_view entry) {
        const std::string_view name = entry.substr(0, entry.find('='));
        if (name == kToolkitOnlyVariables) return true;
        // For "A:B" the pieces "A" and "B" are compared; start passing the end stops the loop, and
        // an empty name never matches an empty piece.
        for (std::size_t start = 0; start <= skipped.size();) {
            const std::size_t end = std::min(skipped.find(':', start), skipped.size());
            if (!name.empty() && skipped.substr(start, end - start) == name) return true;
            start = end + 1;
        }
        return false;
    };
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        if (!is_toolkit_only(*entry)) entries.emplace_back(*entry);
    for (const auto& [name, value] : added) {
        std::string prefix = name + "=";
        // Drops every earlier entry of this name, inherited or added, so the last addition wins.
        std::erase_if(entries, [&](const std::string& entry) { return entry.starts_with(prefix); });
        entries.push_back(prefix + value);
    }
    return entries;
}

std::vector<char*> null_terminated(std::vector<std::string>& strings) {
    std::vector<char*> result;
    result.reserve(strings.size() + 1);
    for (auto& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

}  // namespace quelt
