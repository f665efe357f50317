/*
 * Tests the shell component's URL opener. A regex scope taken from the "shell" settings admits
 * only whole addresses; admitted ones go to xdg-open as a single argument, and refused ones start
 * nothing. The fixture builds a fresh AppCore for each test and puts a fake xdg-open first on
 * PATH. The fake records its arguments in argv.txt, and PATH is restored afterwards. The opener is
 * driven directly through open_url and through the page command transport. Other tests cover the
 * search-path lookup that finds the program and the ChildSearchPath that supplies the child's
 * PATH.
 */
#include "quelt/url_opener.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "core/app_core.hpp"
#include "process/detached_launch.hpp"
#include "quelt/child_search_path.hpp"
#include "quelt/components.hpp"
#include "quelt/url_open_scope.hpp"

namespace fs = std::filesystem;

namespace {

const std::string kPattern = R"(^(https://([a-z0-9-]+\.)?example\.org(/.*)?)$)";
// The exact message expected for every refused address, from open_url and from the page command
// alike, with the pattern text appended.
const std::string kRefusal =
    "Scoped command argument at position 0 was found, but failed regex validation " + kPattern;

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    // A file that does not exist yet reads as empty text, which wait_for_content treats as not yet
    // written.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Waits until the file has content; the fake opener writes it once and then ends. The bound only keeps a
// broken run from hanging; nothing is asserted about the time taken.
std::string wait_for_content(const fs::path& path) {
    // 2000 tries of 5 ms bound the wait to about ten seconds.
    for (int i = 0; i < 2000; ++i) {
        std::string text = read_file(path);
        // The fake writes the trailing newline last and then renames the file into place, so a
        // half-written record is never accepted.
        if (!text.empty() && text.back() == '\n') return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // This text can never equal an expected record, so the caller's EXPECT_EQ fails and shows the
    // path.
    return "(nothing written to " + path.string() + ")";
}

// A directory with a fake xdg-open that records its arguments, put first on PATH for the test.
class UrlOpenerTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id plus the test name keeps parallel runs and separate tests from sharing a
        // directory.
        dir_ = fs::temp_directory_path() / ("quelt-opener-" + std::to_string(::getpid()) + "-" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_ / "bin");
        record_ = dir_ / "argv.txt";
        std::ofstream script(dir_ / "bin" / "xdg-open");
        // The script prints each argument in its own brackets, so "[a][b]" shows two arguments. A
        // URL with spaces or quotes inside one bracket pair arrived whole. It writes to a ".part"
        // file and renames it, so argv.txt only ever appears complete.
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > '" << record_.string()
               << ".part'\necho >> '" << record_.string() << ".part'\nmv '" << record_.string() << ".part' '"
               << record_.string() << "'\n";
        script.close();
        // owner_all makes the script executable, which the PATH lookup requires.
        fs::permissions(dir_ / "bin" / "xdg-open", fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        // An unset PATH is kept as empty text, so TearDown restores it as an empty value rather
        // than unsetting it.
        old_path_ = path ? path : "";
        // The fake's directory goes first, so it shadows any real xdg-open.
        set_path((dir_ / "bin").string() + ":" + old_path_);
    }
    void TearDown() override {
        set_path(old_path_);
        fs::remove_all(dir_);
    }
    static void set_path(const std::string& value) { ::setenv("PATH", value.c_str(), 1); }

    // An application core holding the shell component, set up with `settings` as its "shell" entry.
    [[nodiscard]] quelt::Result<quelt::AppHandle> app_with(const nlohmann::json& settings) {
        // Each call replaces core_, so page_call always dispatches to the app built last.
        core_ = std::make_shared<quelt::detail::AppCore>();
        // A null settings value leaves no "shell" entry at all; this is used to test an opener
        // with no scope.
        if (!settings.is_null()) core_->context.plugin_settings["shell"] = settings;
        core_->components.push_back(quelt::shell_component());
        quelt::AppHandle handle(core_);
        // Setup errors, such as a scope that does not compile, come back as the returned error
        // instead of a handle.
        if (auto done = core_->components.back().setup(handle); !done) return std::unexpected(done.error());
        return handle;
    }

    // A page call of "plugin:shell|<command>" through the command transport; the answer as (ok, value).
    std::pair<bool, nlohmann::json> page_call(const std::string& command, const nlohmann::json& args) {
        // The answer starts as (false, "no answer"), so a dispatch that never responds shows up as
        // a failure with that text.
        auto answer = std::make_shared<std::pair<bool, nlohmann::json>>(false, "no answer");
        // The answer lives in a shared_ptr copied into the lambda, so the responder does not point
        // into this stack frame.
        quelt::Responder responder([answer](bool ok, nlohmann::ordered_json value) {
            *answer = {ok, nlohmann::json(value)};
        });
        // Only the command name varies, behind the "plugin:shell|" prefix; the other call-site
        // fields are the same for every call.
        quelt::CallSite site{"plugin:shell|" + command, "main", "main", "http://127.0.0.1:9/", true};
        quelt::detail::dispatch_page_call(core_, site, quelt::CommandArgs::from_text(args.dump()), responder);
        // The value returned is whatever the responder had set by the time dispatch_page_call
        // returned.
        return *answer;
    }

    fs::path dir_, record_;
    std::string old_path_;
    std::shared_ptr<quelt::detail::AppCore> core_;
};

}  // namespace

TEST(UrlOpenScope, MatchesWholeAddressesOnly) {
    // The scope text has no ^ or $, yet matching is anchored at both ends, as the next checks
    // show.
    auto scope = quelt::compile_url_open_scope("https://example\\.org/[a-z]*");
    ASSERT_TRUE(scope);
    EXPECT_TRUE(quelt::url_open_admits(*scope, "https://example.org/abc"));
    EXPECT_FALSE(quelt::url_open_admits(*scope, "https://example.org/abc?x"));  // anchored at the end
    EXPECT_FALSE(quelt::url_open_admits(*scope, "xhttps://example.org/abc"));   // and at the start
    EXPECT_FALSE(quelt::url_open_admits(*scope, "https://EXAMPLE.org/abc"));    // case-sensitive
    // A default-constructed UrlOpenScope admits nothing.
    EXPECT_FALSE(quelt::url_open_admits(quelt::UrlOpenScope{}, "https://example.org/"));  // nothing compiled
}

TEST(UrlOpenScope, RefusalTextNamesThePattern) {
    auto scope = quelt::compile_url_open_scope(kPattern);
    ASSERT_TRUE(scope);
    // http instead of https fails the pattern.
    auto refused = quelt::check_url_open(*scope, "http://example.org/");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, kRefusal);
    EXPECT_TRUE(quelt::check_url_open(*scope, "https://docs.example.org/a"));
}

TEST(UrlOpenScope, APatternThatDoesNotCompileIsAnError) {
    auto scope = quelt::compile_url_open_scope("^(https://[a-z$");
    ASSERT_FALSE(scope);
    // rfind(prefix, 0) == 0 checks that the message starts with the prefix. The regex library's
    // own text after the colon is not checked.
    EXPECT_EQ(scope.error().message.rfind("invalid open scope ^(https://[a-z$: ", 0), 0u)
        << scope.error().message;
}

TEST_F(UrlOpenerTest, AdmittedAddressesGoToXdgOpenAsOneArgument) {
    auto app = app_with({{"open", kPattern}});
    ASSERT_TRUE(app) << app.error().message;
    // The URL holds spaces, a semicolon, a command substitution and both kinds of quote. If a
    // shell split or ran any of it, the record would differ.
    const std::string url = "https://example.org/a b;$(touch x)'\"";
    ASSERT_TRUE(quelt::open_url(*app, url));
    // A single bracket pair around the exact URL proves it arrived as one unchanged argument.
    EXPECT_EQ(wait_for_content(record_), "[" + url + "]\n");
}

TEST_F(UrlOpenerTest, RefusedAddressesStartNothing) {
    auto app = app_with({{"open", kPattern}});
    ASSERT_TRUE(app);
    // Each address fails the anchored pattern in a different way: wrong scheme, extra text after
    // the host, a query with no path, an option-like text, empty text, and two subdomain labels.
    for (const char* url : {"http://example.org/", "https://example.org.evil/", "https://example.org?q",
                            "--help", "", "https://a.b.example.org/"}) {
        auto opened = quelt::open_url(*app, url);
        ASSERT_FALSE(opened) << url;
        EXPECT_EQ(opened.error().message, kRefusal);
    }
    // A call that is admitted afterwards is the first thing the fake ever records.
    ASSERT_TRUE(quelt::open_url(*app, "https://example.org/"));
    // The refused calls ran first, so this exact record shows that none of them started the fake.
    EXPECT_EQ(wait_for_content(record_), "[https://example.org/]\n");
}

TEST_F(UrlOpenerTest, PageCommandOpenChecksItsArguments) {
    ASSERT_TRUE(app_with({{"open", kPattern}}));
    // A disallowed address through the page command gets the same refusal text as open_url.
    EXPECT_EQ(page_call("open", {{"path", "https://evil.test/"}}),
              std::pair(false, nlohmann::json(kRefusal)));
    // Any "with" value other than null or absent is rejected, so a page cannot pick the program.
    EXPECT_EQ(
        page_call("open", {{"path", "https://example.org/"}, {"with", "firefox"}}),
        std::pair(false, nlohmann::json(R"(invalid argument "with" of command "open": expected null or )"
                                        R"(nothing (addresses open with the desktop's handler only), )"
                                        R"(found a string)")));
    EXPECT_EQ(
        page_call("open", nlohmann::json::object()),
        std::pair(false, nlohmann::json(R"(invalid argument "path" of command "open": expected a string, )"
                                        R"(found nothing)")));
    EXPECT_EQ(
        page_call("open", {{"path", 7}}),
        std::pair(false, nlohmann::json(R"(invalid argument "path" of command "open": expected a string, )"
                                        R"(found a number)")));
    // The other shell commands are not registered, so each is reported as not found, whatever its
    // arguments.
    for (const char* other : {"execute", "spawn", "kill", "stdin_write"})
        EXPECT_EQ(page_call(other, {{"program", "sh"}}),
                  std::pair(false, nlohmann::json("Command " + std::string(other) + " not found")));
    // None of the refused page calls above started the fake.
    EXPECT_FALSE(fs::exists(record_));
    // An explicit null "with" is accepted, and a successful open answers null.
    EXPECT_EQ(page_call("open", {{"path", "https://example.org/x"}, {"with", nullptr}}),
              std::pair(true, nlohmann::json(nullptr)));
    EXPECT_EQ(wait_for_content(record_), "[https://example.org/x]\n");
}

TEST_F(UrlOpenerTest, AMissingOpenerIsTheError) {
    auto app = app_with({{"open", kPattern}});
    ASSERT_TRUE(app);
    // PATH now names only a directory that does not exist, so no xdg-open can be found.
    set_path((dir_ / "empty").string());
    auto opened = quelt::open_url(*app, "https://example.org/");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message, "cannot start xdg-open: No such file or directory");
}

TEST_F(UrlOpenerTest, SetupNeedsACompilableTextScope) {
    // A regex that does not compile fails setup with the "invalid open scope" prefix.
    auto bad = app_with({{"open", "(unclosed"}});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message.rfind("invalid open scope (unclosed: ", 0), 0u) << bad.error().message;
    // A non-text "open" value is refused with a fixed message.
    auto not_text = app_with({{"open", 5}});
    ASSERT_FALSE(not_text);
    EXPECT_EQ(not_text.error().message, "the shell settings' \"open\" must be a regular expression text");
    // No scope at all: the component is there, and nothing may be opened.
    auto none = app_with(nullptr);
    // Setup succeeds with no settings at all, but open_url then refuses with its own message.
    ASSERT_TRUE(none);
    auto opened = quelt::open_url(*none, "https://example.org/");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message, "the URL opener is not set up");
}

TEST_F(UrlOpenerTest, DetachedLaunchNeedsAProgram) {
    // An empty argument list is refused before anything is started.
    auto empty = quelt::launch_detached({});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message, "nothing to start");
    auto missing = quelt::launch_detached({(dir_ / "no-such-program").string()});
    ASSERT_FALSE(missing);
    // Only the system error text is required to appear, not the full message.
    EXPECT_NE(missing.error().message.find("No such file or directory"), std::string::npos);
}

// The application's search path, not this process's PATH, finds the opener and becomes its PATH.
TEST_F(UrlOpenerTest, TheApplicationsSearchPathFindsTheOpenerAndIsItsPath) {
    fs::create_directories(dir_ / "other");
    // This second fake writes its PATH instead of its arguments.
    std::ofstream script(dir_ / "other" / "xdg-open");
    script << "#!/bin/sh\nprintf '%s\\n' \"$PATH\" > '" << record_.string() << ".part'\nmv '"
           << record_.string() << ".part' '" << record_.string() << "'\n";
    script.close();
    fs::permissions(dir_ / "other" / "xdg-open", fs::perms::owner_all);
    // "none" does not exist, so the lookup has to pass it before reaching "other". /usr/bin and
    // /bin let the script's mv still be found.
    const std::string search_path =
        (dir_ / "none").string() + ":" + (dir_ / "other").string() + ":/usr/bin:/bin";
    std::promise<std::optional<std::string>> value;
    // The promise is fulfilled before the app receives it, so the value is ready when open_url
    // reads it.
    value.set_value(search_path);
    auto app = app_with({{"open", kPattern}});
    ASSERT_TRUE(app);
    // With a search path registered on the app, it decides where xdg-open comes from, even though
    // this process's PATH still starts with the argument-recording fake.
    app->manage(std::make_shared<quelt::ChildSearchPath>(value.get_future().share()));
    ASSERT_TRUE(quelt::open_url(*app, "https://example.org/"));
    // The record equals the search path exactly, and only the "other" fake writes PATH, so that
    // fake is the one that ran.
    EXPECT_EQ(wait_for_content(record_), search_path + "\n");

    // A search path without an opener is the same error as a PATH without one.
    std::promise<std::optional<std::string>> empty;
    // The search path holds only a directory that does not exist.
    empty.set_value((dir_ / "none").string());
    auto bare = app_with({{"open", kPattern}});
    ASSERT_TRUE(bare);
    bare->manage(std::make_shared<quelt::ChildSearchPath>(empty.get_future().share()));
    auto opened = quelt::open_url(*bare, "https://example.org/");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message, "cannot start xdg-open: No such file or directory");
}

TEST_F(UrlOpenerTest, FindOnSearchPathLooksAsExecvpDoes) {
    fs::create_directories(dir_ / "plain");
    fs::create_directories(dir_ / "dir" / "tool");  // a directory of that name is passed over
    // A plain file that is not executable is passed over as well.
    std::ofstream(dir_ / "plain" / "tool") << "not executable\n";
    fs::create_directories(dir_ / "exec");
    std::ofstream(dir_ / "exec" / "tool") << "#!/bin/sh\n";
    fs::permissions(dir_ / "exec" / "tool", fs::perms::owner_all);
    const std::string d = dir_.string();
    struct Case {
        std::string program, search_path;
        std::optional<std::string> found;
    };
    const Case cases[] = {
        {"tool", d + "/plain:" + d + "/dir:" + d + "/exec", d + "/exec/tool"},
        {"tool", d + "/plain:" + d + "/dir", std::nullopt},
        {"tool", "", std::nullopt},
        {"", d + "/exec", std::nullopt},
        {"./relative/tool", "/nowhere", "./relative/tool"},  // a "/" means no search
        {"/abs/tool", d + "/exec", "/abs/tool"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quelt::find_on_search_path(c.program, c.search_path), c.found)
            << c.program << " on " << c.search_path;
    // An empty entry is the working directory.
    const auto cwd = fs::current_path();
    // This changes the process's working directory; the original is restored right after the
    // check.
    fs::current_path(dir_ / "exec");
    // The empty entry between the two colons stands for the current directory, so the result is
    // the relative "./tool".
    EXPECT_EQ(quelt::find_on_search_path("tool", "/nowhere::/also/nowhere"), "./tool");
    fs::current_path(cwd);
}

TEST(ChildSearchPath, AProducerThatWentAwayLeavesTheInheritedPath) {
    std::shared_future<std::optional<std::string>> gone;
    {
        std::promise<std::optional<std::string>> promise;
        // The promise is destroyed without a value, which leaves a broken_promise error in the
        // shared future.
        gone = promise.get_future().share();
    }
    quelt::ChildSearchPath path(gone);
    // A broken producer gives no value rather than throwing.
    EXPECT_EQ(path.value(), std::nullopt);
    // With no value, no PATH entry is added, so the child inherits this process's PATH.
    EXPECT_TRUE(path.environment().empty());

    std::promise<std::optional<std::string>> given;
    given.set_value("/a:/b");
    // A given value becomes exactly one PATH entry.
    EXPECT_EQ(quelt::ChildSearchPath(given.get_future().share()).environment(),
              (std::vector<std::pair<std::string, std::string>>{{"PATH", "/a:/b"}}));
}
