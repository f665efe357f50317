#include "process/spawn_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

#include <cstring>

#include "process/child_process_environment.hpp"

namespace quelt::detail {

namespace {

// posix_spawn's file actions and attributes, owned.
struct SpawnSettings {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;

    SpawnSettings() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;
    ~SpawnSettings() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

}  // namespace

[[nodiscard]] Result<pid_t> spawn_process(SpawnOptions options) {
    SpawnSettings settings;
    for (int target = 0; target <= 2; ++target) {
        const int source = options.stdio[static_cast<std::size_t>(target)];
        if (source < 0) {
            posix_spawn_file_actions_addopen(&settings.actions, target, "/dev/null",
                                             target == 0 ? O_RDONLY : O_WRONLY, 0);
        } else {
            posix_spawn_file_actions_adddup2(&settings.actions, source, target);
        }
    }
    // Descriptors that libraries opened without close-on-exec must not leak into the child.
    posix_spawn_file_actions_addclosefrom_np(&settings.actions, 3);
    if (options.cwd) posix_spawn_file_actions_addchdir_np(&settings.actions, options.cwd->c_str());

    // Ignored signals and the blocked mask survive exec, so the child would otherwise inherit our SIGPIPE
    // disposition and whatever mask the calling thread has: every signal goes back to its default and none
    // is blocked.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    posix_spawnattr_setsigmask(&settings.attributes, &none);
    posix_spawnattr_setsigdefault(&settings.attributes, &defaults);
    int flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.grouping == SpawnOptions::Grouping::own_group) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&settings.attributes, 0);
    } else if (options.grouping == SpawnOptions::Grouping::own_session) {
        flags |= POSIX_SPAWN_SETSID;
    }
    posix_spawnattr_setflags(&settings.attributes, static_cast<short>(flags));

    std::vector<char*> argv = null_terminated(options.argv);
    std::vector<char*> envp = null_terminated(options.env);
    pid_t pid = -1;
    const bool search_path = options.program.find('/') == std::string::npos;
    const int error = search_path ? posix_spawnp(&pid, options.program.c_str(), &settings.actions,
                                                 &settings.attributes, argv.data(), envp.data())
                                  : posix_spawn(&pid, options.program.c_str(), &settings.actions,
                                                &settings.attributes, argv.data(), envp.data());
    if (error != 0) return fail(std::strerror(error));
    return pid;
}

}  // namespace quelt::detail
