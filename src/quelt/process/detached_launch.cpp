#include "process/detached_launch.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "process/child_process_environment.hpp"
#include "process/child_process_spawn_settings.hpp"
#include "quelt/child_search_path.hpp"
#include "quelt/named_thread.hpp"

extern char** environ;

namespace quelt {

[[nodiscard]] Result<void> launch_detached(const std::vector<std::string>& argv,
                                           const std::optional<std::string>& search_path) {
    if (argv.empty() || argv.front().empty()) return fail("nothing to start");
    SpawnSettings spawn;
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&spawn.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    // Descriptors that libraries opened without close-on-exec must not outlive us in the handler.
    posix_spawn_file_actions_addclosefrom_np(&spawn.actions, 3);
    // Its own session: a terminal's Ctrl-C meant for the shell does not reach the desktop's handler.
    spawn.reset_signals(POSIX_SPAWN_SETSID);

    std::string program = argv.front();
    std::vector<std::string> env;
    std::vector<char*> envp;
    if (search_path) {
        auto found = find_on_search_path(program, *search_path);
        if (!found) return fail("cannot start " + program + ": " + std::strerror(ENOENT));
        program = std::move(*found);
        env = child_environment({{"PATH", *search_path}});
        envp = null_terminated(env);
    }
    char** environment = search_path ? envp.data() : environ;
    std::vector<char*> pointers;
    for (const auto& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
    pointers.push_back(nullptr);
    pid_t pid = -1;
    int rc = program.find('/') == std::string::npos
                 ? posix_spawnp(&pid, program.c_str(), &spawn.actions, &spawn.attributes, pointers.data(),
                                environment)
                 : posix_spawn(&pid, program.c_str(), &spawn.actions, &spawn.attributes, pointers.data(),
                               environment);
    if (rc != 0) return fail("cannot start " + argv.front() + ": " + std::strerror(rc));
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
