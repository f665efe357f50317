/*
 * Creates a bool channel and starts the keep-awake thread. The receiver, power assertion and line
 * sink move into the thread, and the sender is returned as the controller.
 */
#include "keep_awake/start_keep_awake.hpp"

#include "quelt/named_thread.hpp"

namespace corvel {

[[nodiscard]] quelt::Result<WakeLockController> start_keep_awake(
    std::unique_ptr<quelt::PowerAssertion> assertion, BackendLineSink send_line) {
    auto [sender, receiver] = quelt::make_channel<bool>();
    auto started = quelt::start_thread({std::string(kKeepAwakeThreadName), kKeepAwakeStackSize},
                                       [receiver = std::move(receiver), assertion = std::move(assertion),
                                        send_line = std::move(send_line)]() mutable {
                                           // The lambda is mutable so the receiver can be moved
                                           // into the worker, which ends once every sender is
                                           // dropped.
                                           keep_awake_worker(std::move(receiver), *assertion, send_line);
                                       });
    if (!started) return quelt::fail("spawn keep-awake thread: " + started.error().message);
    return std::move(sender);
}

}  // namespace corvel
