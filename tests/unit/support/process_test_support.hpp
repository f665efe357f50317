#pragma once
// Helpers shared by the process tests: temporary directories and collecting a child's events.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "child_lines.hpp"
#include "quelt/child_process.hpp"
#include "temp_dir.hpp"

namespace corvel::test {

struct ChildOutput {
    std::vector<std::string> out, err, errors;
    std::size_t out_events = 0, err_events = 0;  // hand-overs, each holding one or more lines
    std::optional<quelt::ChildEvent> terminated;
    bool terminated_was_last = false;  // nothing came after `terminated`
    bool closed = false;               // the channel closed after the events
};

// Reads events until the channel closes; each wait is bounded by `per_event` (a hung child fails the test
// instead of hanging it).
ChildOutput collect(quelt::Receiver<quelt::ChildEvent>& events,
                    std::chrono::seconds per_event = std::chrono::seconds(60));

// Starts /bin/sh -c script.
quelt::SpawnedChild spawn_shell(const std::string& script,
                                std::vector<std::pair<std::string, std::string>> env = {});

}  // namespace corvel::test
