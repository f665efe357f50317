#pragma once
// The home directory that the user database (getpwuid_r) gives for this process's user, for when HOME is
// unset. Any thread.
#include <optional>
#include <string>

#include "quelt/error.hpp"

namespace quelt {

// The directory; nothing when the database has no entry for the user or an empty home in it; a failure,
// "cannot read the user database: " and the system's reason, when it cannot be read.
[[nodiscard]] Result<std::optional<std::string>> user_database_home();

}  // namespace quelt
