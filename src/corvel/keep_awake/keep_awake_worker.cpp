#include "keep_awake/keep_awake_worker.hpp"

#include "keep_awake/wake_lock_status.hpp"
#include "quelt/write_all.hpp"

namespace corvel {

namespace {

// Lets the assertion go however the worker ends, a throwing sink included.
struct Hold {
    quelt::PowerAssertion& assertion;
    bool held = false;
    ~Hold() { release(); }
    void release() {
        if (held) assertion.release();
        held = false;
    }
};

}  // namespace

void keep_awake_worker(quelt::Receiver<bool> requests, quelt::PowerAssertion& assertion,
                       const BackendLineSink& send_line) {
    Hold hold{assertion};
    // Blocks until a request or the end of the channel; the backend-output task owns the sender for the
    // backend's lifetime, so this wait is as long as the backend runs.
    while (const std::optional<bool> request = requests.recv()) {
        WakeLockStatus status = WakeLockStatus::idle;
        if (*request) {
            if (hold.held) {
                status = WakeLockStatus::active;
            } else if (auto taken = assertion.hold()) {
                hold.held = true;
                status = WakeLockStatus::active;
            } else {
                quelt::write_stderr(std::string(kKeepAwakeHoldFailurePrefix) + taken.error().message + "\n");
                status = WakeLockStatus::unavailable;
            }
        } else {
            hold.release();
        }
        if (send_line) send_line(keep_awake_status_line(status));
    }
}

}  // namespace corvel
