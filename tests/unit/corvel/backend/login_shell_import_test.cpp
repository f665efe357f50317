// The import against real shells and scripted stand-ins, in a temporary home directory.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "backend/login_shell_path.hpp"
#include "test_support.hpp"

namespace {

using corvel::test::read_file;
using corvel::test::ScopedEnv;
using corvel::test::TempDir;
using corvel::test::write_file;
using corvel::test::write_script;

// The members are set up in declaration order, so the temporary home exists before HOME is pointed
// at it. The variables that would make a shell read other start-up files are set to no value.
class LoginShellImport : public ::testing::Test {
protected:
    TempDir home;
    ScopedEnv home_env{"HOME", home.path().string()};
    // Start-up files of the machine's own user must not leak in.
    ScopedEnv zdotdir{"ZDOTDIR", std::nullopt};
    ScopedEnv bash_env{"BASH_ENV", std::nullopt};
    ScopedEnv env_env{"ENV", std::nullopt};
    // Cleared here so the bash test can see that the shell, and only the shell, runs with it set
    // to true.
    ScopedEnv no_update{"DISABLE_AUTO_UPDATE", std::nullopt};

    // Writes an executable /bin/sh script into the temporary home and returns its path for use as
    // the login shell.
    std::string script(const std::string& name, const std::string& body) {
        const auto path = home.path() / name;
        write_script(path, "#!/bin/sh\n" + body);
        return path.string();
    }

    // Options with only the shell program set; every other field keeps its default.
    corvel::LoginShellOptions with_shell(std::string shell) {
        corvel::LoginShellOptions options;
        options.shell = std::move(shell);
        return options;
    }
};

// The profile prints a coloured banner containing PATH-like text, then exports a PATH wrapped in
// colour escapes and ending in a carriage return. The import must ignore the banner and return the
// value without the escapes and the carriage return. The profile also records its working
// directory and DISABLE_AUTO_UPDATE, which shows the shell starts in the home and sees the
// variable as true.
TEST_F(LoginShellImport, BashStartupFilesWithBannerColourAndCarriageReturn) {
    write_file(home.path() / ".bash_profile",
               "printf '\\033[1mWelcome\\033[0m PATH=/from/banner\\n'\n"
               "pwd > \"$HOME/cwd\"\n"
               "printf '%s' \"$DISABLE_AUTO_UPDATE\" > \"$HOME/auto_update\"\n"
               "export PATH=$'\\e[32m/colour/bin\\e[0m:/usr/bin:/bin\\r'\n");
    const auto path = corvel::import_login_shell_path(with_shell("/bin/bash"));
    ASSERT_TRUE(path.has_value()) << path.error().message;
    EXPECT_EQ(*path, "/colour/bin:/usr/bin:/bin");
    EXPECT_EQ(read_file(home.path() / "cwd"), home.path().string() + "\n");
    EXPECT_EQ(read_file(home.path() / "auto_update"), "true");
    EXPECT_EQ(std::getenv("DISABLE_AUTO_UPDATE"), nullptr) << "the program's own environment is untouched";
}

// When the output holds two PATH lines, the later one wins, so the result is the second value and
// not the first.
TEST_F(LoginShellImport, ZshProfileAndRcWithTwoPathLines) {
    write_file(home.path() / ".zprofile", "echo 'zprofile banner'\n");
    // A value with a line break makes env print a second line named PATH after the first.
    write_file(home.path() / ".zshrc",
               "echo 'zshrc banner'\nexport PATH=$'/usr/bin:/bin\\nPATH=/second/bin'\n");
    const auto path = corvel::import_login_shell_path(with_shell("/usr/bin/zsh"));
    ASSERT_TRUE(path.has_value()) << path.error().message;
    EXPECT_EQ(*path, "/second/bin");
}

// A later PATH= line with an empty value still counts, so the result is empty instead of the
// earlier value.
TEST_F(LoginShellImport, AnEmptyPathLineEmptiesPath) {
    write_file(home.path() / ".bash_profile", "export PATH=$'/usr/bin:/bin\\nPATH='\n");
    const auto path = corvel::import_login_shell_path(with_shell("/bin/bash"));
    ASSERT_TRUE(path.has_value()) << path.error().message;
    EXPECT_EQ(*path, "");
}

// Only a variable named exactly PATH is taken; names that merely start with or contain PATH are
// skipped.
TEST_F(LoginShellImport, PathsAndMypathAreIgnored) {
    write_file(home.path() / ".bash_profile", "export PATH=/usr/bin:/bin PATHS=/paths MYPATH=/mypath\n");
    const auto path = corvel::import_login_shell_path(with_shell("/bin/bash"));
    ASSERT_TRUE(path.has_value()) << path.error().message;
    EXPECT_EQ(*path, "/usr/bin:/bin");
}

// The script records its arguments, then prints a PATH between the _SHELL_ENV_DELIMITER_ markers
// the import looks for. The recorded arguments show the shell gets -ilc as one argument and
// kShellEnvScript as the next.
TEST_F(LoginShellImport, ShellPassesTheArgumentsAndTheScript) {
    const std::string shell = script("args-shell",
                                     "printf '%s|' \"$@\" > \"$HOME/args\"\n"
                                     "printf '_SHELL_ENV_DELIMITER_PATH=/x\\n_SHELL_ENV_DELIMITER_'\n");
    const auto path = corvel::import_login_shell_path(with_shell(shell));
    ASSERT_TRUE(path.has_value()) << path.error().message;
    EXPECT_EQ(*path, "/x");
    EXPECT_EQ(read_file(home.path() / "args"), "-ilc|" + std::string(corvel::kShellEnvScript) + "|");
}

// Exit status 1 fails the import, and the message carries the shell's stderr with the invalid byte
// shown as U+FFFD.
TEST_F(LoginShellImport, ShellExitingWithOneReportsItsErrorOutput) {
    const std::string shell = script("failing-shell", "echo 'bad rc' >&2\nprintf '\\377' >&2\nexit 1\n");
    const auto path = corvel::import_login_shell_path(with_shell(shell));
    ASSERT_FALSE(path.has_value());
    EXPECT_EQ(path.error().message, "failed to run shell echo: bad rc\n\xEF\xBF\xBD");
}

// Real bash gives the same failure when its profile exits; only the start and the profile's text
// are checked, because bash may add more output.
TEST_F(LoginShellImport, RealBashExitingFromItsProfileFails) {
    write_file(home.path() / ".bash_profile", "echo 'profile broke' >&2\nexit 1\n");
    const auto path = corvel::import_login_shell_path(with_shell("/bin/bash"));
    ASSERT_FALSE(path.has_value());
    EXPECT_TRUE(path.error().message.starts_with("failed to run shell echo: ")) << path.error().message;
    EXPECT_NE(path.error().message.find("profile broke"), std::string::npos) << path.error().message;
}

// Death by a signal is also a failure, and whatever the shell wrote to stderr before dying is in
// the message.
TEST_F(LoginShellImport, ShellKilledBySignalFails) {
    const std::string shell = script("signalled-shell", "echo dying >&2\nkill -TERM $$\n");
    const auto path = corvel::import_login_shell_path(with_shell(shell));
    ASSERT_FALSE(path.has_value());
    EXPECT_EQ(path.error().message, "failed to run shell echo: dying\n");
}

// Output without the delimiter is rejected even when it holds a PATH line, and the raw output is
// quoted in the message.
TEST_F(LoginShellImport, OutputWithoutMarkerFails) {
    const std::string shell = script("markerless-shell", "echo 'PATH=/nope'\n");
    const auto path = corvel::import_login_shell_path(with_shell(shell));
    ASSERT_FALSE(path.has_value());
    EXPECT_EQ(path.error().message, "invalid output from shell echo: PATH=/nope\n");
}

// When the shell cannot be started at all, the message is only the system error text.
TEST_F(LoginShellImport, MissingShellFailsWithTheSystemText) {
    const auto path = corvel::import_login_shell_path(with_shell((home.path() / "no-such-shell").string()));
    ASSERT_FALSE(path.has_value());
    EXPECT_EQ(path.error().message, "No such file or directory");
}

// Every process of the group `pgid` has gone, within a bound (the kernel tears killed processes down just
// after the signal).
void expect_group_gone(int pgid) {
    // Polls up to 500 times at 10 ms, about 5 s in all, and stops as soon as no process of the
    // group is left.
    std::vector<int> alive = corvel::test::live_processes_in_group(pgid);
    for (int i = 0; i < 500 && !alive.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        alive = corvel::test::live_processes_in_group(pgid);
    }
    EXPECT_TRUE(alive.empty()) << alive.size() << " processes of the group survived";
}

// The shell writes its pid and traps TERM to log it, then either exits or carries on. It starts
// one child that ignores TERM and one that does not, then waits forever. The import must fail at
// the 1500 ms bound, send SIGTERM first, and leave nothing in the group whose id is the shell's
// pid.
TEST_F(LoginShellImport, HangingShellIsEndedWithItsWholeGroupAtTheBound) {
    // One shell ends at the SIGTERM and leaves its children behind in the group; the other outlives it.
    struct Case {
        const char* what;
        const char* on_term;
    };
    for (const auto& c : {Case{"ends at SIGTERM", "exit 0"}, Case{"ignores SIGTERM", ":"}}) {
        SCOPED_TRACE(c.what);
        const std::string shell = script("hanging-shell",
                                         "echo $$ > \"$HOME/pid\"\n"
                                         "trap 'echo term >> \"$HOME/signals\"; " +
                                             std::string(c.on_term) +
                                             "' TERM\n"
                                             "sh -c 'trap \"\" TERM; sleep 1000' &\n"
                                             "sleep 1000 &\n"
                                             "echo \"$!\" > \"$HOME/ready\"\n"
                                             "while :; do wait; done\n");
        // The signal log is reset for each case, so a single "term" line means SIGTERM was logged
        // exactly once in that case.
        write_file(home.path() / "signals", "");
        corvel::LoginShellOptions options = with_shell(shell);
        options.timeout = std::chrono::milliseconds(1500);
        const auto path = corvel::import_login_shell_path(options);
        ASSERT_FALSE(path.has_value());
        EXPECT_EQ(path.error().message, "shell echo did not finish within 1500 ms");

        // The ready file is written after both children have started, so the group held three
        // processes when the bound ran out.
        ASSERT_FALSE(read_file(home.path() / "ready").empty()) << "the shell had started its children";
        EXPECT_EQ(read_file(home.path() / "signals"), "term\n") << "SIGTERM comes first";
        expect_group_gone(std::stoi(read_file(home.path() / "pid")));
    }
}

// Closing the application while the profile still sleeps: the stop ends the login shell and its sleep.
TEST_F(LoginShellImport, StopEndsAShellThatIsStillRunning) {
    // The profile writes its pid, then sleeps for 30 s. With a 60 s timeout the import cannot end
    // on its own during the test, so only stop_producer ends it.
    write_file(home.path() / ".bash_profile", "echo $$ > \"$HOME/pid\"\nsleep 30\n");
    corvel::LoginShellOptions options = with_shell("/bin/bash");
    options.timeout = std::chrono::seconds(60);
    // Whatever the stopped import writes to stderr is captured and discarded at the end, since its
    // text depends on how the shell ended.
    corvel::test::StderrCapture capture;
    const auto path = corvel::start_login_shell_path_import(options);
    // Waits up to 1000 rounds of 10 ms for the profile to record its pid, which is also the group
    // id used below.
    for (int i = 0; i < 1000 && read_file(home.path() / "pid").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string pid = read_file(home.path() / "pid");
    ASSERT_FALSE(pid.empty()) << "the profile ran";
    const int pgid = std::stoi(pid);
    // The profile writes its pid before it starts the sleep: on a busy machine the sleep comes a moment
    // later.
    for (int i = 0; i < 1000 && corvel::test::live_processes_in_group(pgid).size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(corvel::test::live_processes_in_group(pgid).size(), 2u) << "the shell and its sleep";

    // Stops the import while the shell and its sleep are both alive.
    path->stop_producer();
    // Left alone, the sleep would hold the group for 30 s. (Interactive bash ignores SIGTERM: it may live on
    // past its sleep and answer, or meet the SIGKILL; either way nothing of it is left.)
    expect_group_gone(pgid);
    (void)path->value();  // and the answer, whichever it is, has come
    // Once the shell is gone the stop does nothing more.
    path->stop_producer();
    (void)capture.take();
}

// SHELL is used only when it is set and valid UTF-8; when it is unset or has an invalid byte,
// /bin/zsh is used.
TEST_F(LoginShellImport, ShellProgramComesFromShellWhenItIsValidUtf8) {
    {
        ScopedEnv shell("SHELL", "/bin/bash");
        EXPECT_EQ(corvel::login_shell_program(), "/bin/bash");
    }
    {
        ScopedEnv shell("SHELL", std::nullopt);
        EXPECT_EQ(corvel::login_shell_program(), "/bin/zsh");
    }
    {
        ScopedEnv shell("SHELL",
                        "/bin/\xFF"
                        "sh");
        EXPECT_EQ(corvel::login_shell_program(), "/bin/zsh");
    }
}

// An empty HOME counts as unset, so the home comes from the password entry of the current user.
// The pwd-shell output shows the shell also runs with that directory as its working directory.
TEST_F(LoginShellImport, EmptyHomeFallsBackToTheUserDatabase) {
    ScopedEnv empty_home("HOME", "");
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(corvel::login_shell_home(), std::string(entry->pw_dir));

    const std::string shell = script("pwd-shell", "printf '_SHELL_ENV_DELIMITER_PATH=%s\\n' \"$(pwd)\"\n");
    const auto path = corvel::import_login_shell_path(with_shell(shell));
    ASSERT_TRUE(path.has_value()) << path.error().message;
    EXPECT_EQ(*path, std::string(entry->pw_dir));
}

// With default options the shell comes from SHELL. value is the imported PATH, and environment
// gives it as a single PATH pair to pass on. Nothing is written to stderr on success, and this
// process's own PATH is left unchanged.
TEST_F(LoginShellImport, StartGivesThePathWithoutTouchingTheEnvironment) {
    const std::string inherited = std::getenv("PATH");
    ScopedEnv shell("SHELL",
                    script("good-shell", "echo hi\nprintf '_SHELL_ENV_DELIMITER_PATH=/fixed:/bin\\n'\n"));
    corvel::test::StderrCapture capture;
    const auto path = corvel::start_login_shell_path_import();
    EXPECT_EQ(path->value(), "/fixed:/bin");
    EXPECT_EQ(path->environment(),
              (std::vector<std::pair<std::string, std::string>>{{"PATH", "/fixed:/bin"}}));
    EXPECT_EQ(capture.take(), "");
    EXPECT_EQ(std::getenv("PATH"), inherited);
}

// The start returns while the shell still runs: this shell answers only once the test, after the start
// has returned, lets it. Were the start waiting for the shell, the shell would reach its bound instead.
TEST_F(LoginShellImport, StartReturnsWhileTheShellIsStillRunning) {
    // The script waits for the go file for up to 400 rounds of 0.05 s, about 20 s. That is longer
    // than the 15 s timeout, so a start that blocked until the shell answered would hit the 15 s
    // bound and never see /after/go.
    const auto go = home.path() / "go";
    const std::string shell =
        script("waiting-shell", "i=0\nwhile [ ! -e '" + go.string() +
                                    "' ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
                                    "printf '_SHELL_ENV_DELIMITER_PATH=/after/go\\n'\n");
    corvel::LoginShellOptions options = with_shell(shell);
    options.timeout = std::chrono::seconds(15);
    corvel::test::StderrCapture capture;
    const auto path = corvel::start_login_shell_path_import(options);
    write_file(go, "");
    EXPECT_EQ(path->value(), "/after/go");
    EXPECT_EQ(capture.take(), "");
}

// On failure, value and environment are both empty, so the inherited PATH stays, and one line
// tagged [shell] goes to stderr. For bad output the line ends in two feeds because the shell's
// output, which has its own feed, is quoted in full.
TEST_F(LoginShellImport, StartWritesOneLineOnFailureAndKeepsTheInheritedPath) {
    struct Case {
        std::string shell;
        std::string line;
    };
    const Case cases[] = {
        {script("silent-shell", "echo nothing\n"),
         "[shell] could not fix PATH from login shell: invalid output from shell echo: nothing\n\n"},
        {(home.path() / "no-such-shell").string(),
         "[shell] could not fix PATH from login shell: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        corvel::test::StderrCapture capture;
        const auto path = corvel::start_login_shell_path_import(with_shell(c.shell));
        EXPECT_EQ(path->value(), std::nullopt) << c.shell;
        EXPECT_TRUE(path->environment().empty()) << c.shell;
        EXPECT_EQ(capture.take(), c.line);
    }
}

// Delimited output without a PATH entry is not an error: there is no value and nothing is written
// to stderr.
TEST_F(LoginShellImport, StartKeepsTheInheritedPathWhenTheShellReportsNone) {
    corvel::test::StderrCapture capture;
    const auto path = corvel::start_login_shell_path_import(
        with_shell(script("no-path-shell", "printf '_SHELL_ENV_DELIMITER_A=1\\n'\n")));
    EXPECT_EQ(path->value(), std::nullopt);
    EXPECT_EQ(capture.take(), "");
}

}  // namespace
