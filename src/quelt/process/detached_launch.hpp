#pragma once
// Starting a program that we do not talk to and do not wait for (the desktop's URL handler).
#include <optional>
#include <string>
#include <vector>

#include "quelt/error.hpp"

namespace quelt {

// Starts argv[0] (found through the search path when it has no "/") with argv, no shell, in a session of
// its own, standard streams on /dev/null, default signal dispositions and none of our other descriptors.
// With `search_path` the program is looked up there and the child gets it as its PATH; without, this
// process's PATH does both. Returns once the program has started (a program that cannot be executed is the
// error); the child is reaped by a detached thread when it ends. Any thread.
[[nodiscard]] Result<void> launch_detached(const std::vector<std::string>& argv,
                                           const std::optional<std::string>& search_path = std::nullopt);

}  // namespace quelt
