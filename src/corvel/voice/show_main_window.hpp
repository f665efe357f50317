#pragma once
#include "quelt/app_handle.hpp"

namespace corvel {

// Un-minimises, shows and focuses "main" when it exists; each step's failure is dropped and the next still
// runs. Any thread (off the main thread each step waits for it).
void show_main_window(const quelt::AppHandle& app);

}  // namespace corvel
