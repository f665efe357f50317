// The restart lives apart from the rest of the updater: it needs the toolkit side of the framework, which
// the download alone (the benchmark) does not.
#include <thread>

#include "quelt/updater.hpp"

namespace quelt::updater {

void restart_app(const AppHandle& app) {
    app.restart();
    // The exit sequence ends the process (and starts the new one); this thread only has to stay out of
    // its way.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

}  // namespace quelt::updater
