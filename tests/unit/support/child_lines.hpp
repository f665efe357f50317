#pragma once
// Reading a child's standard output line by line in tests, although the child-process component hands
// over one read (perhaps several lines) at a time. Shared by the unit and end-to-end areas. One thread.
#include <chrono>
#include <optional>
#include <string>

#include "quelt/child_process.hpp"

namespace corvel::test {

// The next standard-output line of the child behind `events`; nullopt when none arrives within `limit` or
// the channel closes first. Lines of a hand-over not asked for yet are kept for the next call.
std::optional<std::string> next_stdout_line(quelt::Receiver<quelt::ChildEvent>& events,
                                            std::chrono::seconds limit = std::chrono::seconds(30));

}  // namespace corvel::test
