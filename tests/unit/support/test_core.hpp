/*
 * Drives an AppCore from the test thread. Tasks posted to the core's main thread go into a queue,
 * and run_posted runs them in order. Scripts meant for web views are recorded through record_eval,
 * and `recording` and `site` build a responder and a call site for test calls.
 */
#pragma once
// A core whose "main thread" is the test's own thread; posted tasks wait in a queue until run_posted().
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "core/app_core.hpp"
#include "toolkit_seams.hpp"

namespace corvel::test {

struct TestCore {
    std::shared_ptr<quelt::detail::AppCore> core = std::make_shared<quelt::detail::AppCore>();
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    // The mutex and the queue are shared pointers, so the posting lambda holds its own references
    // and does not point into this TestCore object.
    std::shared_ptr<std::deque<std::function<void()>>> queue =
        std::make_shared<std::deque<std::function<void()>>>();

    TestCore() {
        core->main.attach(
            [mutex = mutex, queue = queue](std::function<void()> task) {
                std::lock_guard lock(*mutex);
                queue->push_back(std::move(task));
            },
            std::this_thread::get_id());
        core->components.push_back(quelt::detail::event_component());
        // Scripts are stored and can be read back with take_evals instead of running in a view.
        core->eval_script = record_eval;
    }

    void run_posted() {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(*mutex);
                if (queue->empty()) return;
                task = std::move(queue->front());
                queue->pop_front();
            }
            // The task runs after the lock is released, so it can post further tasks without
            // deadlock; these run in the same call, because the loop goes on until the queue is
            // empty.
            task();
        }
    }
};

// Holds what a recording responder received: `called` shows that the responder ran, `ok` and
// `value` are what it was given.
struct Answer {
    bool called = false;
    bool ok = false;
    nlohmann::json value;
};

// A responder that records its one answer.
inline quelt::Responder recording(std::shared_ptr<Answer> answer) {
    return quelt::Responder([answer](bool ok, nlohmann::json value) {
        answer->called = true;
        answer->ok = ok;
        answer->value = std::move(value);
    });
}

inline quelt::CallSite site(std::string command, std::string label = "main") {
    // The label fills both of its slots, and the page is the app's index page.
    return quelt::CallSite{std::move(command), label, label, "quelt://localhost/index.html", true};
}

}  // namespace corvel::test
