// The framework on a real X server with real WebKit pages: the declared window, the page API, the calling
// frame's address, the key guard, the access seam, events and a clean exit on SIGTERM.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <regex>
#include <thread>

#include "x_session.hpp"

using namespace quelt_e2e;

namespace {

constexpr const char* kFramePage =
    "<!doctype html><html><head><title>frame</title></head><body><script>"
    "window.__QUELT_INTERNALS__.invoke('probe', {from: 'iframe'});"
    "</script></body></html>";

class LocalServer {
public:
    LocalServer() {
        server_.Get("/frame.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kFramePage, "text/html");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~LocalServer() {
        server_.stop();
        thread_.join();
    }
    int port() const { return port_; }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool has_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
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
    std::string iframe_probe = "CALL probe window=main frame=http://127.0.0.1:" + port + "/frame.html main=0 from=iframe";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(has_line(lines, "REPORT done=top") && has_prefix(lines, "CALL probe window=main frame=") &&
             has_line(lines, iframe_probe) && has_prefix(lines, "CALL probe window=main frame=quelt://localhost main=0"))) {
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
    EXPECT_TRUE(has_line(lines, "CALL probe window=main frame=quelt://localhost/index.html main=1 from=top"));
    EXPECT_TRUE(has_line(lines, R"(REPORT echo={"echo":{"from":"top"}})"));
    EXPECT_TRUE(has_line(lines, iframe_probe)) << "a cross-origin frame reports its own address";
    EXPECT_TRUE(has_line(lines, "CALL probe window=main frame=quelt://localhost main=0 from=srcdoc"))
        << "a srcdoc frame carries its parent's origin";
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
