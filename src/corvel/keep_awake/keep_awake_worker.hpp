#pragma once
// The keep-awake thread's body: turns hold/release requests into one power assertion and one status
// line per request. Runs on the keep-awake thread (tests call it on their own thread).
#include <functional>
#include <string>

#include "quelt/channel.hpp"
#include "quelt/power_assertion.hpp"

namespace corvel {

// Where the status lines go; the application wires it to send_backend_line. Called on the keep-awake
// thread, one call per request, with the whole line including its "\n".
using BackendLineSink = std::function<void(const std::string& line)>;

inline constexpr std::string_view kKeepAwakeHoldFailurePrefix = "[keep-awake] could not hold the lock: ";

// Waits for requests until every sender is gone (true: hold, false: release). A hold while holding keeps
// the one assertion; a refused hold writes "[keep-awake] could not hold the lock: " and the error to
// standard error and reports unavailable; a release reports idle whether or not anything was held. At the
// end the assertion is released if held, and no line is sent.
void keep_awake_worker(quelt::Receiver<bool> requests, quelt::PowerAssertion& assertion,
                       const BackendLineSink& send_line);

}  // namespace corvel
