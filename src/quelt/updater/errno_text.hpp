#pragma once
// The system's words for an errno value, for the failures the updater's install steps report. Any thread.
#include <cstring>
#include <string>

namespace quelt::updater {

inline std::string errno_text(int err) { return std::strerror(err); }

}  // namespace quelt::updater
