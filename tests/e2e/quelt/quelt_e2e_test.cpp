// The framework on a real X server with real WebKit pages: the declared window, the page API, the calling
// document's origin, the key guard, the access seam, events and a clean exit on SIGTERM.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>

#include "x_session.hpp"

using namespace corvel::test;

namespace {

constexpr const char* kFramePage =
    "<!doctype html><html><head><title>frame</title></head><body><script>"
    "window.__QUELT_INTERNALS__.invoke('probe', {from: 'iframe'});"
    "fetch('quelt://localhost/index.html').then((r) => r.text())"
    ".then(() => window.__QUELT_INTERNALS__.invoke('probe', {from: 'fetch-read'}),"
    "      () => window.__QUELT_INTERNALS__.invoke('probe', {from: 'fetch-blocked'}));"
    "</script></body></html>";

constexpr const char* kPlainPage = "<!doctype html><html><body>page</body></html>";
// Reports every "test:held" event it hears.
constexpr const char* kListeningPage =
    "<!doctype html><html><body><script>const Q = window.__QUELT_INTERNALS__;"
    "Q.listen('test:held', (e) => Q.invoke('report', {what: 'held', value: JSON.stringify(e.payload)}));"
    "</script></body></html>";
// How long "/slow" keeps its answer back; "/stuck" answers only when the server stops.
constexpr auto kSlowAnswer = std::chrono::milliseconds(1500);

class LocalServer {
public:
    using Clock = std::chrono::steady_clock;

    LocalServer() {
        server_.Get("/frame.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kFramePage, "text/html");
        });
        server_.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(kSlowAnswer);
            note(slow_answered_);
            res.set_content(kPlainPage, "text/html");
        });
        server_.Get("/stuck", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(mutex_);
            // Bounded by the server's life: the destructor wakes it.
            stopping_changed_.wait(lock, [this] { return stopping_; });
            res.set_content(kPlainPage, "text/html");
        });
        server_.Get("/held", [this](const httplib::Request&, httplib::Response& res) {
            note(held_asked_);
            res.set_content(kListeningPage, "text/html");
        });
        server_.Get("/sharer", [this](const httplib::Request&, httplib::Response& res) {
            note(sharer_asked_);
            res.set_content(kPlainPage, "text/html");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~LocalServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        stopping_changed_.notify_all();
        server_.stop();
        thread_.join();
    }
    int port() const { return port_; }
    // When "/slow" answered and when "/sharer" was first asked for, if they were.
    std::optional<Clock::time_point> slow_answered() const { return read(slow_answered_); }
    std::optional<Clock::time_point> sharer_asked() const { return read(sharer_asked_); }
    std::optional<Clock::time_point> held_asked() const { return read(held_asked_); }

private:
    void note(std::optional<Clock::time_point>& at) {
        std::lock_guard lock(mutex_);
        if (!at) at = Clock::now();
    }
    std::optional<Clock::time_point> read(const std::optional<Clock::time_point>& at) const {
        std::lock_guard lock(mutex_);
        return at;
    }

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable stopping_changed_;
    bool stopping_ = false;
    std::optional<Clock::time_point> slow_answered_;
    std::optional<Clock::time_point> sharer_asked_;
    std::optional<Clock::time_point> held_asked_;
};

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool has_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.starts_with(prefix); });
}

}  // namespace

TEST(QueltE2E, WindowPageApiTransportAndExit) {
    TempDir home;
    Xvfb x;
    LocalServer server;
    auto env = test_environment(x.display(), home.path());
    std::string port = std::to_string(server.port());
    Child app({QUELT_E2E_APP, port, QUELT_E2E_WEBEXT_DIR}, env);

    std::vector<std::string> lines;
    std::string iframe_probe =
        "CALL probe window=main origin=http://127.0.0.1:" + port + " main=0 from=iframe";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(has_line(lines, "REPORT done=top") && has_prefix(lines, "CALL probe window=main origin=") &&
             has_line(lines, iframe_probe) &&
             has_prefix(lines, "CALL probe window=main origin=quelt://localhost main=0") &&
             std::any_of(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.find("from=fetch-") != l.npos; }))) {
        auto line = app.read_line(deadline);
        if (!line) break;
        lines.push_back(*line);
    }
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    SCOPED_TRACE(all);

    // Start-up order: the declared window exists when the hook runs, Ready follows.
    ASSERT_TRUE(has_line(lines, "SETUP main-exists=1"));
    ASSERT_TRUE(has_line(lines, "READY"));
    // The page API and who is calling.
    EXPECT_TRUE(has_line(lines, "REPORT label=main"));
    EXPECT_TRUE(has_line(lines, "REPORT title=Quelt E2E Page"));
    EXPECT_TRUE(has_line(lines, "REPORT key-visible=undefined"));
    EXPECT_TRUE(has_line(lines, "CALL probe window=main origin=quelt://localhost main=1 from=top"));
    EXPECT_TRUE(has_line(lines, R"(REPORT echo={"echo":{"from":"top"}})"));
    EXPECT_TRUE(has_line(lines, iframe_probe)) << "a cross-origin frame reports its own origin";
    EXPECT_TRUE(has_line(lines, "CALL probe window=main origin=quelt://localhost main=0 from=srcdoc"))
        << "a srcdoc frame carries its parent's origin";
    // A page on 127.0.0.1 cannot read app pages.
    EXPECT_TRUE(has_line(
        lines, "CALL probe window=main origin=http://127.0.0.1:" + port + " main=0 from=fetch-blocked"));
    // Refusals and failures reach the page as the call's error.
    EXPECT_TRUE(has_line(lines, "REPORT refused=Command refused_cmd not allowed by ACL"));
    EXPECT_TRUE(has_line(lines, "REPORT unknown=Command unknown_cmd not found"));
    EXPECT_TRUE(has_line(lines, "REPORT no-plugin=plugin nope not found"));
    EXPECT_TRUE(has_line(lines, "REPORT no-command=Command nope not found"));
    EXPECT_TRUE(has_line(lines, "REPORT throws=handler threw"));
    // Events reach a page listener.
    EXPECT_TRUE(has_line(lines, R"(REPORT event={"x":42})"));
    // The call without the key was sent before "rogue=sent" and never reached a handler.
    ASSERT_TRUE(has_line(lines, "REPORT rogue-channel=function")) << "the keyless sender is loaded";
    EXPECT_TRUE(has_line(lines, "REPORT rogue=sent"));
    EXPECT_FALSE(has_line(lines, "CALL rogue_probe"));

    // The framework's own window and app commands.
    EXPECT_TRUE(has_line(lines, "REPORT win-title=Quelt E2E"));
    EXPECT_TRUE(has_line(lines, R"(REPORT win-all=["main"])"));
    EXPECT_TRUE(has_line(lines, "REPORT win-size=true"));
    EXPECT_TRUE(has_line(lines, "REPORT win-visible=true"));
    EXPECT_TRUE(has_line(lines, "REPORT win-other=window not found"));
    EXPECT_TRUE(has_line(lines, "REPORT app-version=1.0.0"));

    // The declared window with its title and minimum size, as the X server sees it.
    std::string tree = capture({"xwininfo", "-root", "-tree"}, env);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(tree, match, std::regex(R"((0x[0-9a-f]+) "Quelt E2E")"))) << tree;
    std::string hints = capture({"xprop", "-id", match[1].str(), "WM_NORMAL_HINTS"}, env);
    EXPECT_NE(hints.find("minimum size: 900 by 600"), std::string::npos) << hints;

    // Ctrl-C's signal ends the app through the normal exit sequence with code 0.
    app.signal(SIGTERM);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (auto line = app.read_line(end)) lines.push_back(*line);
    int status = app.wait(std::chrono::seconds(10));
    EXPECT_TRUE(has_line(lines, "EXIT 0"));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

namespace {

// Runs the test app in a mode until `last` appears (or it ends), then ends it with SIGTERM.
struct ModeRun {
    TempDir home;
    Xvfb x;
    LocalServer server;
    std::map<std::string, std::string> env = test_environment(x.display(), home.path());
    std::unique_ptr<Child> app;
    std::vector<std::string> lines;

    explicit ModeRun(const std::string& mode, bool merge_stderr = false) {
        app = std::make_unique<Child>(std::vector<std::string>{QUELT_E2E_APP, std::to_string(server.port()),
                                                               QUELT_E2E_WEBEXT_DIR, mode},
                                      env, merge_stderr);
    }

    bool read_until(const std::string& last, std::chrono::seconds timeout = std::chrono::seconds(60)) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (auto line = app->read_line(deadline)) {
            lines.push_back(*line);
            if (*line == last) return true;
        }
        return false;
    }

    int finish(bool terminate) {
        if (terminate) app->signal(SIGTERM);
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (auto line = app->read_line(end)) lines.push_back(*line);
        return app->wait(std::chrono::seconds(10));
    }

    std::string all() const {
        std::string out;
        for (const auto& l : lines) out += l + "\n";
        return out;
    }
};

}  // namespace

TEST(QueltE2E, WindowsFromAnotherThread) {
    ModeRun run("windows");
    ASSERT_TRUE(run.read_until("READY-FOR-X")) << run.all();
    SCOPED_TRACE(run.all());
    const auto& lines = run.lines;
    EXPECT_TRUE(has_line(lines, "CREATED overlay ok=1"));
    EXPECT_TRUE(has_line(lines, "CREATED again error=a window with label overlay already exists"));
    EXPECT_TRUE(has_line(lines, "FOUND overlay=1"));
    EXPECT_TRUE(has_line(lines, "VISIBLE 0")) << "created hidden";
    EXPECT_TRUE(has_line(lines, "VISIBLE 1")) << "shown on request";
    EXPECT_TRUE(has_line(lines, "SIZE 128x150"));
    EXPECT_TRUE(has_line(lines, "SCALE 1"));
    EXPECT_TRUE(has_line(lines, "MONITOR 1600"));
    EXPECT_TRUE(has_line(lines, "CLOSE-REQUESTED overlay2"));
    EXPECT_TRUE(has_line(lines, "AFTER-PREVENTED found=1 visible=0"));
    EXPECT_FALSE(has_line(lines, "DESTROYED overlay2"));
    EXPECT_TRUE(has_line(lines, "CLOSE-REQUESTED plain"));
    EXPECT_TRUE(has_line(lines, "DESTROYED plain"));
    EXPECT_TRUE(has_line(lines, "AFTER-CLOSE found=0"));
    EXPECT_TRUE(has_line(lines, "GONE-OP window plain not found"));

    // The overlay as the X server sees it: a 32-bit visual, and the states set before it was mapped.
    std::string tree = capture({"xwininfo", "-root", "-tree"}, run.env);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(tree, match, std::regex(R"((0x[0-9a-f]+) "Quelt Overlay")"))) << tree;
    std::string info = capture({"xwininfo", "-id", match[1].str()}, run.env);
    EXPECT_NE(info.find("Depth: 32"), std::string::npos) << info;
    std::string state =
        capture({"xprop", "-id", match[1].str(), "_NET_WM_STATE", "_MOTIF_WM_HINTS"}, run.env);
    EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
    EXPECT_NE(state.find("_NET_WM_STATE_STICKY"), std::string::npos) << state;
    EXPECT_NE(state.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << state;

    int status = run.finish(true);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(QueltE2E, ExitCodeFromAnotherThread) {
    ModeRun run("exit7");
    int status = run.finish(false);
    SCOPED_TRACE(run.all());
    EXPECT_TRUE(has_line(run.lines, "EXIT-REQUESTED 7"));
    EXPECT_TRUE(has_line(run.lines, "EXIT 7"));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST(QueltE2E, AFailedStartUpHookEndsWith101) {
    ModeRun run("failsetup", true);
    int status = run.finish(false);
    SCOPED_TRACE(run.all());
    EXPECT_TRUE(has_line(run.lines, "SETUP main-exists=1"));
    EXPECT_TRUE(has_line(run.lines, "Failed to setup app: backend missing"));
    EXPECT_FALSE(has_line(run.lines, "READY"));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 101);
}

TEST(QueltE2E, RestartRunsTheProgramAgainAfterTheExitEvent) {
    ModeRun run("restart");
    ASSERT_TRUE(run.read_until("GENERATION 2")) << run.all();
    SCOPED_TRACE(run.all());
    auto exit_at = std::find(run.lines.begin(), run.lines.end(), "EXIT 0");
    ASSERT_NE(exit_at, run.lines.end());
    EXPECT_NE(std::find(exit_at, run.lines.end(), "READY"), run.lines.end())
        << "ready again after the exit event";
    int status = run.finish(true);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A view that shares another window's web process is made once that window's page has committed: made
// while that page's first load is still choosing its process, it could be left in a process that never
// loads anything, stalling both pages.
TEST(QueltE2E, AViewSharingAProcessWaitsForTheOtherPageToCommit) {
    ModeRun run("shared-slow");
    ASSERT_TRUE(run.read_until("LOADED sharer")) << run.all();
    SCOPED_TRACE(run.all());
    EXPECT_TRUE(has_line(run.lines, "CREATED shared ok=1"));
    const auto answered = run.server.slow_answered();
    const auto asked = run.server.sharer_asked();
    ASSERT_TRUE(asked);
    ASSERT_TRUE(answered) << "the sharing page loaded while the other page still waited for its answer";
    EXPECT_GE(*asked, *answered) << "the sharing page was asked for before the other page had its answer";
    int status = run.finish(true);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A page that never answers keeps the sharing window waiting only for the bound: its page then loads in a
// process of its own.
TEST(QueltE2E, AViewSharingAStuckPageLoadsAfterTheBound) {
    ModeRun run("shared-stuck");
    ASSERT_TRUE(run.read_until("LOADED sharer")) << run.all();
    SCOPED_TRACE(run.all());
    EXPECT_FALSE(has_line(run.lines, "LOADED owner"));
    int status = run.finish(true);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A hidden window reserved until another window has painted its page is listed and hears what is sent to it
// meanwhile, but is made only after that paint; a window operation that reaches one sooner makes it at once.
// Either way its page waits for the paint.
TEST(QueltE2E, AReservedWindowIsMadeAfterThePaintOrWhenReachedSooner) {
    ModeRun run("reserved");
    ASSERT_TRUE(run.read_until("RESERVED-DONE")) << run.all();
    // "main" still waits for "/slow" here: only the window that was reached exists on the X server.
    const std::string before = capture({"xwininfo", "-root", "-tree"}, run.env);
    ASSERT_FALSE(run.server.slow_answered()) << "the slow page answered before the windows were checked";
    ASSERT_TRUE(run.read_until("REPORT held={\"n\":1}")) << run.all();
    SCOPED_TRACE(run.all());
    EXPECT_TRUE(has_line(run.lines, "RESERVED ok=1 listed=3"));
    EXPECT_TRUE(has_line(run.lines, "RESERVED again error=a window with label later already exists"));
    EXPECT_TRUE(has_line(run.lines, "ASKED title=Quelt Asked"));
    // Each is made once: "asked" by the query, before it answered; "later" after the paint.
    const auto at = [&](const std::string& line) {
        return std::find(run.lines.begin(), run.lines.end(), line) - run.lines.begin();
    };
    EXPECT_LT(at("MADE asked"), at("ASKED title=Quelt Asked"));
    EXPECT_GT(at("MADE later"), at("RESERVED-DONE"));
    EXPECT_LT(at("MADE later"), static_cast<std::ptrdiff_t>(run.lines.size()));
    for (const char* made : {"MADE asked", "MADE later"})
        EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), made), 1) << made;
    EXPECT_NE(before.find("\"Quelt Asked\""), std::string::npos) << before;
    EXPECT_EQ(before.find("\"Quelt Later\""), std::string::npos) << before;
    const std::string after = capture({"xwininfo", "-root", "-tree"}, run.env);
    EXPECT_NE(after.find("\"Quelt Later\""), std::string::npos) << after;
    const auto answered = run.server.slow_answered();
    ASSERT_TRUE(answered);
    // Only "later"'s page reports; "asked"'s page may still be on its way after that report.
    const auto asked_deadline = LocalServer::Clock::now() + std::chrono::seconds(30);
    while (!run.server.sharer_asked() && LocalServer::Clock::now() < asked_deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (const auto& asked : {run.server.held_asked(), run.server.sharer_asked()}) {
        ASSERT_TRUE(asked);
        EXPECT_GE(*asked, *answered) << "a reserved window's page loaded before main had its page";
    }
    int status = run.finish(true);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
