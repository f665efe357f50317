#pragma once
// A detached thread with a name and a stack size of our choosing (std::thread offers neither). Any
// thread may call it.
#include <cstddef>
#include <functional>
#include <string_view>

#include "quelt/error.hpp"

namespace corvel {

// Starts `body` on a new detached thread. Linux keeps at most 15 bytes of a thread name, so a longer
// name is cut to its first 15 bytes. Fails with the system's error text; `body` is then destroyed
// without running. An exception escaping `body` ends only that thread.
[[nodiscard]] quelt::Result<void> spawn_named_thread(std::string_view name, std::size_t stack_size,
                                                     std::move_only_function<void()> body);

}  // namespace corvel
