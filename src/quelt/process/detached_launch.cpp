#include "process/detached_launch.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "process/child_process_environment.hpp"
#include "process/spawn_process.hpp"
#include "quelt/child_search_path.hpp"
#include "quelt/named_thread.hpp"

namespace quelt {

[[nodiscard]] Result<void> launch_detached(const std::vector<std::string>& argv,
                                           const std::optional<std::string>& search_path) {
    if (argv.empty() || argv.front().empty()) return fail("nothing to start");
    std::string program = argv.front();
    std::vector<std::pair<std::string, std::string>> added;
    if (search_path) {
        auto found = find_on_search_path(program, *search_path);
        if (!found) return fail("cannot start " + program + ": " + std::strerror(ENOENT));
        program = std::move(*found);
        added.emplace_back("PATH", *search_path);
    }
    auto spawned = detail::spawn_process({
        .program = std::move(program),
        .argv = argv,
        .env = child_environment(added),
        // Its own session: a terminal's Ctrl-C meant for the shell does not reach the desktop's handler.
        .grouping = detail::SpawnOptions::Grouping::own_session,
    });
    if (!spawned) return fail("cannot start " + argv.front() + ": " + spawned.error().message);
    const pid_t pid = *spawned;
    // Only reaps: the handler usually ends once it has handed the address on, but a handler that stays
    // (a browser started in the foreground) may keep this thread waiting for as long as it runs.
    auto reaper = start_thread({"quelt-reaper"}, [pid] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    });
    if (!reaper) {
        // The handler then stays unreaped until we exit: waiting for it here could hold the caller for as
        // long as it runs.
    }
    return {};
}

}  // namespace quelt
