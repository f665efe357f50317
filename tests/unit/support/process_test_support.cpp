/*
 * Collects a child's whole event stream into ChildOutput and starts shell children for the tests.
 * collect keeps waiting until recv_for gives nothing, then reads closed() to tell a finished
 * channel from a child that went silent.
 */
#include "process_test_support.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace corvel::test {

ChildOutput collect(quelt::Receiver<quelt::ChildEvent>& events, std::chrono::seconds per_event) {
    ChildOutput output;
    for (;;) {
        auto event = events.recv_for(per_event);
        // Having no event means either that the channel closed, which is the normal end, or that
        // `per_event` passed, which fails the test but still returns what was gathered.
        if (!event) {
            output.closed = events.closed();
            if (!output.closed) ADD_FAILURE() << "no child event within " << per_event.count() << " s";
            return output;
        }
        // Any event after the termination clears the flag, so terminated_was_last holds only if
        // termination came last.
        if (output.terminated) output.terminated_was_last = false;
        switch (event->kind) {
            case quelt::ChildEvent::Kind::stdout_lines:
                ++output.out_events;
                quelt::for_each_child_line(event->data,
                                           [&](std::string_view line) { output.out.emplace_back(line); });
                break;
            case quelt::ChildEvent::Kind::stderr_lines:
                ++output.err_events;
                quelt::for_each_child_line(event->data,
                                           [&](std::string_view line) { output.err.emplace_back(line); });
                break;
            case quelt::ChildEvent::Kind::error:
                output.errors.push_back(std::move(event->data));
                break;
            case quelt::ChildEvent::Kind::terminated:
                // A second termination event would replace the first; only the latest is kept.
                output.terminated = std::move(*event);
                output.terminated_was_last = true;
                break;
        }
    }
}

quelt::SpawnedChild spawn_shell(const std::string& script,
                                std::vector<std::pair<std::string, std::string>> env) {
    auto spawned =
        quelt::spawn_child(quelt::ChildCommand{"/bin/sh", {"-c", script}, std::move(env), std::nullopt});
    // Throws rather than returning an empty child, so a test cannot run on without a process.
    if (!spawned) throw std::runtime_error("cannot start /bin/sh: " + spawned.error().message);
    return std::move(*spawned);
}

}  // namespace corvel::test
