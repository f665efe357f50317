#pragma once
// The PATH that the application's own children get in place of the inherited one. It may still be on its
// way when the application starts (a login shell answers while the toolkit starts up), so the first
// reader waits for it. The process environment itself is never changed: other threads read it freely.
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quelt {

class ChildSearchPath {
public:
    // `value` yields the PATH, or nullopt to keep the inherited one. Its producer settles it within a bound
    // of its own; readers wait for it.
    // `stop_producer`, when given, ends the producer's work if it is still under way.
    explicit ChildSearchPath(std::shared_future<std::optional<std::string>> value,
                             std::function<void()> stop_producer = nullptr);

    // The value; waits until it is settled (a producer that went away without one gives nullopt). Any thread.
    std::optional<std::string> value() const;

    // True once value() would return without waiting. Any thread.
    bool settled() const;

    // {"PATH", value} for a child's added environment, or nothing. Waits like value(). Any thread.
    std::vector<std::pair<std::string, std::string>> environment() const;

    // At exit: nothing the producer started may outlive the application. Blocks as long as the producer's
    // stop does (bounded by it). Main thread, once.
    void stop_producer() const;

private:
    std::shared_future<std::optional<std::string>> value_;
    std::function<void()> stop_producer_;
};

// Where a program named without a "/" is found on `search_path`, as execvp looks: the first
// "<directory>/<program>" that is an executable regular file (an empty directory is the working
// directory). A program with a "/" is itself; nullopt when none is found. Any thread.
std::optional<std::string> find_on_search_path(std::string_view program, std::string_view search_path);

}  // namespace quelt
