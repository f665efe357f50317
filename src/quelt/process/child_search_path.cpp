/*
 * Wraps a PATH value that some producer supplies later through a shared future, and looks a
 * program up on a colon-separated search path. value, settled and environment all read the same
 * future, while stop_producer only calls the stored callback when one was given.
 */
#include "quelt/child_search_path.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

namespace quelt {

ChildSearchPath::ChildSearchPath(std::shared_future<std::optional<std::string>> value,
                                 std::function<void()> stop_producer)
    : value_(std::move(value)), stop_producer_(std::move(stop_producer)) {}

void ChildSearchPath::stop_producer() const {
    if (stop_producer_) stop_producer_();
}

std::optional<std::string> ChildSearchPath::value() const {
    if (!value_.valid()) return std::nullopt;
    try {
        // Blocks until the producer answers; an empty optional from it passes through unchanged.
        return value_.get();
    } catch (const std::future_error&) {
        return std::nullopt;  // the producer ended without an answer: the inherited PATH stays
    }
}

bool ChildSearchPath::settled() const {
    // A zero wait only polls, so this never blocks; a future with no shared state counts as
    // settled.
    return !value_.valid() || value_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

std::vector<std::pair<std::string, std::string>> ChildSearchPath::environment() const {
    auto path = value();
    if (!path) return {};
    return {{"PATH", std::move(*path)}};
}

std::optional<std::string> find_on_search_path(std::string_view program, std::string_view search_path) {
    if (program.empty()) return std::nullopt;
    if (program.find('/') != std::string_view::npos) return std::string(program);
    for (;;) {
        const std::size_t end = search_path.find(':');
        const std::string_view directory = search_path.substr(0, end);
        std::string candidate =
            (directory.empty() ? std::string(".") : std::string(directory)) + "/" + std::string(program);
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string_view::npos) return std::nullopt;
        search_path.remove_prefix(end + 1);
    }
}

}  // namespace quelt
