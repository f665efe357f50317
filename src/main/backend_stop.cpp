/*
 * Stops the backend by running the system "kill" command: TERM first, then a "kill -0" liveness
 * check after each pause, closing the child's input once it is gone, and a forced kill when every
 * check still finds it alive.
 */
#include "main/backend_stop.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>
#include <utility>

#include "main/sidecar_state.hpp"

extern char** environ;

namespace corvel {

// "kill" is placed first as the program name, so {"-0", "123"} runs "kill -0 123". `storage` holds
// the strings the argv pointers refer to and must outlive the spawn.
bool run_kill_command(const std::vector<std::string>& args) {
    std::vector<std::string> storage{"kill"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : storage) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, "kill", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    // "kill" ends at once; waiting for our own short-lived child needs no bound.
    while (waitpid(pid, &status, 0) < 0) {
        // A wait cut short by a signal is retried; any other failure gives false.
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void stop_child(const std::shared_ptr<quelt::ChildProcess>& child, std::chrono::milliseconds interval,
                int checks) {
    // Run only while the child is unreaped; the TERM command's own result is not checked.
    child->with_unreaped_pid([](int pid) { run_kill_command({"-TERM", std::to_string(pid)}); });
    for (int i = 0; i < checks; ++i) {
        std::this_thread::sleep_for(interval);
        bool alive = false;
        // A failing "kill -0", for whatever reason, counts as the child being gone.
        child->with_unreaped_pid([&](int pid) { alive = run_kill_command({"-0", std::to_string(pid)}); });
        if (!alive) {
            child->close_stdin();
            return;
        }
    }
    (void)child->kill();
}

void stop_backend_child(const quelt::AppHandle& app) {
    auto sidecar = app.try_state<SidecarState>();
    if (!sidecar) return;
    std::shared_ptr<quelt::ChildProcess> child;
    {
        auto slot = sidecar->child.lock();
        if (slot.failed()) return;
        // The slot is left empty, so later writers find no child. The lock is released before the
        // stop, so writers are not held for seconds.
        child = std::exchange(*slot, nullptr);
    }
    if (child) stop_child(child);
}

}  // namespace corvel
