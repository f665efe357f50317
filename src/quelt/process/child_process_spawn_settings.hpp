#pragma once
// posix_spawn's file actions and attributes, owned, with the signal state every child of ours starts with.
// Any thread; one owner.
#include <signal.h>
#include <spawn.h>

namespace quelt {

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

    // Ignored signals and the blocked mask survive exec, so the child would otherwise inherit our SIGPIPE
    // disposition and whatever mask the calling thread has: every signal goes back to its default and none
    // is blocked. `extra_flags` joins the attribute flags this sets (POSIX_SPAWN_SETSID, ...).
    void reset_signals(short extra_flags = 0) {
        sigset_t none, defaults;
        sigemptyset(&none);
        sigfillset(&defaults);
        sigdelset(&defaults, SIGKILL);
        sigdelset(&defaults, SIGSTOP);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        const int flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extra_flags;
        posix_spawnattr_setflags(&attributes, static_cast<short>(flags));
    }
};

}  // namespace quelt
