#pragma once
// Writing a whole buffer to a descriptor with plain write(2): no stdio buffer, no lock, no allocation, so
// it serves the standard-error lines of any thread and files opened for appending. Any thread.
#include <string_view>

namespace quelt {

// Writes all of `bytes` to `fd`, going on after interruptions and short writes. False when a write fails
// (errno says why) or makes no progress (errno is then EIO); what was written before stays written.
bool write_all(int fd, std::string_view bytes);

// One line (or several) to standard error, best effort: when it is closed or broken nobody is left to tell.
void write_stderr(std::string_view text);

}  // namespace quelt
