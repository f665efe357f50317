/*
 * Tests the keep-awake worker and start_keep_awake against a scripted power assertion, along with
 * the named-thread helper they start. A bool channel carries hold (true) and release (false)
 * requests. The worker answers each request with a status line through a sink and writes refusals
 * to standard error. The fake assertion records holds, releases and its own destruction in a
 * shared log, so tests can see the outcome after the worker or its thread has ended. The
 * start_thread tests cover naming, stack size, failure to start, escaping exceptions and detaching
 * on drop.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "keep_awake/start_keep_awake.hpp"
#include "keep_awake/wake_lock_status.hpp"
#include "quelt/named_thread.hpp"

namespace {

using corvel::WakeLockStatus;

// Stands in for the system's power management: grants or refuses each hold as scripted, and counts.
struct FakeAssertionLog {
    // Guards the counters, because the keep-awake thread updates them while the test thread reads
    // them.
    std::mutex mutex;
    int holds = 0;
    int releases = 0;
    // True between a granted hold and the next release; every test requires it to be false at the
    // end.
    bool held = false;
    bool destroyed = false;
};

class FakeAssertion : public quelt::PowerAssertion {
public:
    // grants scripts the answer to each hold in order. destroyed, when given, is fulfilled on
    // destruction, which tells a test that the owning thread has finished.
    FakeAssertion(std::shared_ptr<FakeAssertionLog> log, std::vector<bool> grants,
                  std::promise<void>* destroyed = nullptr)
        : log_(std::move(log)), grants_(std::move(grants)), destroyed_(destroyed) {}
    ~FakeAssertion() override {
        {
            std::lock_guard lock(log_->mutex);
            log_->destroyed = true;
        }
        // Fulfilled after the lock is released, so a waiting test can lock the log as soon as it
        // wakes.
        if (destroyed_) destroyed_->set_value();
    }

    [[nodiscard]] quelt::Result<void> hold() override {
        std::lock_guard lock(log_->mutex);
        // Grants are indexed by the number of earlier holds, and once the script runs out every
        // further hold is granted. For example, with {false} the first hold is refused and the
        // second granted.
        const bool grant = log_->holds < static_cast<int>(grants_.size()) ? grants_[log_->holds] : true;
        ++log_->holds;
        // A refused hold still counts in holds but leaves held false.
        if (!grant) return quelt::fail("org.freedesktop.DBus.Error.AccessDenied: refused by test");
        log_->held = true;
        return {};
    }
    void release() override {
        std::lock_guard lock(log_->mutex);
        ++log_->releases;
        log_->held = false;
    }

private:
    std::shared_ptr<FakeAssertionLog> log_;
    std::vector<bool> grants_;
    // Not owned; the promise must outlive the assertion.
    std::promise<void>* destroyed_;
};

// Redirects file descriptor 2 into a temporary file while it lives.
class StderrCapture {
public:
    // mkstemp creates and opens a unique file. Unlinking it at once leaves it reachable only
    // through the descriptor, so it vanishes when closed. dup saves the real stderr for the
    // destructor.
    StderrCapture() {
        char name[] = "/tmp/corvel-keep-awake-stderr-XXXXXX";
        file_ = ::mkstemp(name);
        ::unlink(name);
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(file_, STDERR_FILENO);
    }
    // Restores the original stderr before closing the copies, so later output goes back where it
    // went before.
    ~StderrCapture() {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        ::close(file_);
    }
    std::string text() const {
        std::string out;
        char buffer[4096];
        ssize_t n;
        ::lseek(file_, 0, SEEK_SET);
        while ((n = ::read(file_, buffer, sizeof buffer)) > 0)
            out.append(buffer, static_cast<std::size_t>(n));
        return out;
    }

private:
    int saved_ = -1;
    int file_ = -1;
};

TEST(KeepAwakeStatusLine, Texts) {
    EXPECT_EQ(corvel::keep_awake_status_line(WakeLockStatus::idle), "CORVEL_SHELL_KEEP_AWAKE idle\n");
    EXPECT_EQ(corvel::keep_awake_status_line(WakeLockStatus::active), "CORVEL_SHELL_KEEP_AWAKE active\n");
    EXPECT_EQ(corvel::keep_awake_status_line(WakeLockStatus::unavailable),
              "CORVEL_SHELL_KEEP_AWAKE unavailable\n");
    EXPECT_EQ(static_cast<int>(WakeLockStatus::idle), 0);
    EXPECT_EQ(static_cast<int>(WakeLockStatus::active), 1);
    EXPECT_EQ(static_cast<int>(WakeLockStatus::unavailable), 2);
}

struct TransitionCase {
    std::string name;
    std::vector<bool> requests;
    std::vector<bool> grants;  // the system's answer to each hold, in order
    std::vector<std::string> statuses;
    int holds;
    int releases;  // including the one at the end of the channel
    // One expected message on standard error per refused hold.
    int refusal_lines;
};

// The cases show the worker takes a hold only when none is held, so a repeated hold reuses one
// assertion, and it releases only what it holds. A refused hold reports unavailable. Whatever is
// held when the channel ends is released, and that release is counted.
TEST(KeepAwakeWorker, Transitions) {
    const std::vector<TransitionCase> cases = {
        {"hold granted, released at the end", {true}, {true}, {"active"}, 1, 1, 0},
        {"hold refused", {true}, {false}, {"unavailable"}, 1, 0, 1},
        {"two holds: one assertion", {true, true}, {true}, {"active", "active"}, 1, 1, 0},
        {"release with nothing held", {false}, {}, {"idle"}, 0, 0, 0},
        {"hold then release", {true, false}, {true}, {"active", "idle"}, 1, 1, 0},
        {"refused then asked again", {true, true}, {false, true}, {"unavailable", "active"}, 2, 1, 1},
        {"on, off, on: released twice",
         {true, false, true},
         {true, true},
         {"active", "idle", "active"},
         2,
         2,
         0},
        {"repeated releases", {true, false, false}, {true}, {"active", "idle", "idle"}, 1, 1, 0},
        {"refusal after release",
         {true, false, true},
         {true, false},
         {"active", "idle", "unavailable"},
         2,
         1,
         1},
        {"no request at all", {}, {}, {}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        auto log = std::make_shared<FakeAssertionLog>();
        // Lives on the test's stack and is passed by reference, so the log can be read after the
        // worker returns.
        FakeAssertion assertion(log, c.grants);
        auto [controller, receiver] = quelt::make_channel<bool>();
        // All requests are queued before the worker runs, so it can run on this thread and return
        // without another thread feeding it.
        for (const bool request : c.requests) ASSERT_TRUE(controller.send(request));
        controller.drop();  // the worker sees the end once the queue is drained

        std::vector<std::string> lines;
        std::string errors;
        {
            // The capture is scoped so that stderr is restored before the EXPECTs below print any
            // failure.
            StderrCapture capture;
            corvel::keep_awake_worker(std::move(receiver), assertion,
                                      [&](const std::string& line) { lines.push_back(line); });
            // Read while the capture still lives, since its destructor closes the file.
            errors = capture.text();
        }

        std::vector<std::string> expected_lines;
        for (const auto& s : c.statuses) expected_lines.push_back("CORVEL_SHELL_KEEP_AWAKE " + s + "\n");
        EXPECT_EQ(lines, expected_lines) << c.name;
        EXPECT_EQ(log->holds, c.holds) << c.name;
        EXPECT_EQ(log->releases, c.releases) << c.name;
        EXPECT_FALSE(log->held) << c.name << ": nothing may stay held after the end";
        std::string expected_errors;
        for (int i = 0; i < c.refusal_lines; ++i)
            expected_errors +=
                "[keep-awake] could not hold the lock: "
                "org.freedesktop.DBus.Error.AccessDenied: refused by test\n";
        EXPECT_EQ(errors, expected_errors) << c.name;
    }
}

// The sink throws on the first status line. The controller is never dropped, so the exception is
// the worker's only way out, and the test expects the held assertion to be released on that way
// out.
TEST(KeepAwakeWorker, ThrowingSinkStillReleasesTheAssertion) {
    auto log = std::make_shared<FakeAssertionLog>();
    FakeAssertion assertion(log, {true});
    auto [controller, receiver] = quelt::make_channel<bool>();
    controller.send(true);
    EXPECT_THROW(corvel::keep_awake_worker(std::move(receiver), assertion,
                                           [](const std::string&) { throw std::runtime_error("sink"); }),
                 std::runtime_error);
    EXPECT_EQ(log->releases, 1);
    EXPECT_FALSE(log->held);
}

// Collects the lines the thread sends, for the test thread to wait on (every wait is bounded).
struct LineCollector {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
    std::vector<std::string> thread_names;

    // Waits until at least count lines have arrived, giving up after 20 seconds; a time-out
    // returns false, so the ASSERT fails instead of the test hanging.
    bool wait_for_count(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return lines.size() >= count; });
    }
};

TEST(StartKeepAwake, ThreadServesRequestsAndEndsWhenTheControllerIsDropped) {
    auto log = std::make_shared<FakeAssertionLog>();
    std::promise<void> destroyed;
    std::future<void> thread_done = destroyed.get_future();
    auto collector = std::make_shared<LineCollector>();

    // The assertion moves into the started thread, and its destruction fulfils destroyed, the sign
    // that the thread has finished. The sink records the name of the thread that calls it.
    auto controller =
        corvel::start_keep_awake(std::make_unique<FakeAssertion>(log, std::vector<bool>{true}, &destroyed),
                                 [collector](const std::string& line) {
                                     char name[32] = {};
                                     pthread_getname_np(pthread_self(), name, sizeof name);
                                     std::lock_guard lock(collector->mutex);
                                     collector->lines.push_back(line);
                                     collector->thread_names.emplace_back(name);
                                     collector->changed.notify_all();
                                 });
    ASSERT_TRUE(controller.has_value()) << controller.error().message;

    ASSERT_TRUE(controller->send(true));
    ASSERT_TRUE(controller->send(true));
    // Two status lines for two hold requests; the log must then show a single hold, because the
    // second request reused it.
    ASSERT_TRUE(collector->wait_for_count(2));
    {
        std::lock_guard lock(log->mutex);
        EXPECT_TRUE(log->held);
        EXPECT_EQ(log->holds, 1);
    }

    controller->drop();
    // The thread drops the assertion only as it ends, after releasing it.
    ASSERT_EQ(thread_done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    std::lock_guard lock(log->mutex);
    EXPECT_EQ(log->releases, 1);
    EXPECT_FALSE(log->held);
    std::lock_guard lines_lock(collector->mutex);
    EXPECT_EQ(collector->lines, (std::vector<std::string>{"CORVEL_SHELL_KEEP_AWAKE active\n",
                                                          "CORVEL_SHELL_KEEP_AWAKE active\n"}));
    // Linux keeps 15 bytes of a thread name.
    for (const auto& name : collector->thread_names) EXPECT_EQ(name, "corvel-keep-awa");
}

TEST(StartKeepAwake, DroppingAnIdleControllerEndsTheThreadWithoutALine) {
    auto log = std::make_shared<FakeAssertionLog>();
    std::promise<void> destroyed;
    std::future<void> thread_done = destroyed.get_future();
    auto lines = std::make_shared<std::atomic<int>>(0);
    {
        auto controller =
            corvel::start_keep_awake(std::make_unique<FakeAssertion>(log, std::vector<bool>{}, &destroyed),
                                     [lines](const std::string&) { ++*lines; });
        ASSERT_TRUE(controller.has_value());
    }
    ASSERT_EQ(thread_done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(*lines, 0);
    EXPECT_EQ(log->holds, 0);
    EXPECT_EQ(log->releases, 0);
}

TEST(StartThread, FailureIsReportedAndTheBodyNeverRuns) {
    auto ran = std::make_shared<std::atomic<bool>>(false);
    // No system can map a stack this large.
    const auto started = quelt::start_thread({"too-big", std::size_t{1} << 62}, [ran] { *ran = true; });
    ASSERT_FALSE(started.has_value());
    EXPECT_NE(started.error().message.find("(os error "), std::string::npos) << started.error().message;
    EXPECT_FALSE(*ran);
    // A use count of 1 means only the test's pointer remains, so the body holding the copy was
    // destroyed when the start failed.
    EXPECT_EQ(ran.use_count(), 1) << "the body was destroyed";
}

TEST(StartThread, RunsTheBodyUnderItsNameAndStackSize) {
    struct Seen {
        std::string name;
        std::size_t stack = 0;
    };
    const struct {
        std::string given;
        std::string kept;
    } cases[] = {{"short-name", "short-name"}, {"a name longer than fifteen", "a name longer t"}};
    for (const auto& c : cases) {
        Seen seen;
        // 512 × 1024 = 524288 bytes are requested for the stack.
        auto started = quelt::start_thread({c.given, 512 * 1024}, [&seen] {
            char name[32] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            seen.name = name;
            pthread_attr_t attributes;
            if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
                pthread_attr_getstacksize(&attributes, &seen.stack);
                pthread_attr_destroy(&attributes);
            }
        });
        ASSERT_TRUE(started.has_value()) << started.error().message;
        // After a successful join the handle is no longer joinable.
        ASSERT_TRUE(started->join().has_value());
        EXPECT_FALSE(started->joinable());
        EXPECT_EQ(seen.name, c.kept);
        EXPECT_GE(seen.stack, 512u * 1024u);
        // Far below the 8 MiB default, so the size was set; ThreadSanitizer adds a margin of its own.
        EXPECT_LT(seen.stack, 2u * 1024u * 1024u);
    }
}

TEST(StartThread, AnUnnamedThreadKeepsItsStartersName) {
    // Renames the test thread so the child can be seen to take this name; the rename stays for
    // later tests in the process.
    pthread_setname_np(pthread_self(), "the-starter");
    std::string seen;
    auto started = quelt::start_thread({}, [&seen] {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        seen = name;
    });
    ASSERT_TRUE(started.has_value()) << started.error().message;
    ASSERT_TRUE(started->join().has_value());
    EXPECT_EQ(seen, "the-starter");
}

TEST(StartThread, AnEscapingExceptionEndsOnlyThatThreadWithAReport) {
    // Both reports are written from their own threads before join returns, so the capture spans
    // both joins.
    testing::internal::CaptureStderr();
    auto named = quelt::start_thread({"a long thread name"}, [] { throw std::runtime_error("it broke"); });
    auto unnamed = quelt::start_thread({}, [] { throw 42; });
    ASSERT_TRUE(named.has_value() && unnamed.has_value());
    // join still succeeds although the body threw, since the exception ended only that thread.
    ASSERT_TRUE(named->join().has_value());
    ASSERT_TRUE(unnamed->join().has_value());
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("thread 'a long thread name' ended abnormally: it broke\n"), std::string::npos)
        << report;
    EXPECT_NE(report.find("thread '<unnamed>' ended abnormally: unknown exception\n"), std::string::npos)
        << report;
}

TEST(StartThread, ADroppedThreadRunsOnDetached) {
    std::promise<void> finished;
    auto future = finished.get_future();
    {
        auto release = std::make_shared<std::promise<void>>();
        // finished is captured by reference; it stays alive long enough because the test waits on
        // its future below.
        auto started = quelt::start_thread({"detached"}, [gate = release->get_future(), &finished]() mutable {
            gate.wait();
            finished.set_value();
        });
        ASSERT_TRUE(started.has_value()) << started.error().message;
        // Opening the gate lets the body finish after the handle is dropped at the brace; the test
        // expects dropping to detach the thread, not block on it or end it.
        release->set_value();
    }
    ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // A default-constructed thread has nothing to join, so join reports an error.
    quelt::NamedThread none;
    EXPECT_FALSE(none.join().has_value());
}

}  // namespace
