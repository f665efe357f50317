/*
 * Tests record_startup_failure and startup_failure_json. record_startup_failure appends one JSON
 * line per call to startup-failures.jsonl in the given directory, creating the directory when
 * needed; startup_failure_json builds that line. The tests check the line's shape and timestamp,
 * appending, and what happens when the directory or log path holds something other than a regular
 * file. They also check file modes under a umask, recovery after a partial last line, escaping,
 * and that concurrent processes each leave whole lines.
 */
#include "app_data/startup_failure_log.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <vector>

#include "test_support.hpp"

namespace {

using corvel::test::read_file;
using corvel::test::split_lines;
using corvel::test::TempDir;

// Keys come sorted as app_version, at, reason. The group captures the millisecond timestamp for a
// range check.
const std::regex kRecordLine(
    R"(\{"app_version":"0\.1\.23","at":([0-9]+),"reason":"quelt_sidecar_spawn_failed"\})");

TEST(StartupFailureLog, FirstCallCreatesDirectoryAndFile) {
    TempDir root;
    const auto dir = root.path() / "share" / "com.corvel";
    // Reading the clock before and after the call bounds the recorded time: before <= at <= after.
    const std::uint64_t before = corvel::unix_millis_now();
    corvel::record_startup_failure(dir, corvel::kReasonBackendSpawnFailed, "0.1.23");
    const std::uint64_t after = corvel::unix_millis_now();

    // Neither share nor com.corvel existed before the call, so both levels were created.
    const std::string text = read_file(dir / "startup-failures.jsonl");
    ASSERT_TRUE(text.ends_with("\n"));
    const auto lines = split_lines(text);
    ASSERT_EQ(lines.size(), 1u) << text;
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[0], match, kRecordLine)) << lines[0];
    const std::uint64_t at = std::stoull(match[1].str());
    EXPECT_GE(at, before);
    EXPECT_LE(at, after);
}

TEST(StartupFailureLog, SecondCallAppendsAndKeepsTheFirst) {
    TempDir dir;
    corvel::record_startup_failure(dir.path(), corvel::kReasonBackendSpawnFailed, "0.1.23");
    const std::string first = read_file(dir.path() / "startup-failures.jsonl");
    corvel::record_startup_failure(dir.path(), corvel::kReasonUpdaterFailed, "0.1.23");
    const std::string both = read_file(dir.path() / "startup-failures.jsonl");
    // The earlier line must survive byte for byte, with the new record appended after it.
    ASSERT_TRUE(both.starts_with(first));
    const auto lines = split_lines(both);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(
        lines[1], std::regex(R"(\{"app_version":"0\.1\.23","at":[0-9]+,"reason":"quelt_updater_failed"\})")))
        << lines[1];
}

TEST(StartupFailureLog, DirectoryPathNamingAFileWritesNothing) {
    TempDir dir;
    const auto file = dir.path() / "not-a-dir";
    corvel::test::write_file(file, "keep me");
    // When the directory path names a regular file, the call writes nothing, does not throw, and
    // leaves the file's content alone.
    EXPECT_NO_THROW(corvel::record_startup_failure(file, corvel::kReasonBackendSpawnFailed, "0.1.23"));
    EXPECT_EQ(read_file(file), "keep me");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "startup-failures.jsonl"));
}

TEST(StartupFailureLog, FileModeFollowsTheCreationMask) {
    TempDir dir;
    // With umask 022, the expected modes 0644 and 0755 are what 0666 and 0777 give after masking:
    // 0666 & ~022 = 0644.
    const mode_t old = ::umask(022);
    corvel::record_startup_failure(dir.path() / "sub", corvel::kReasonBackendSpawnFailed, "0.1.23");
    ::umask(old);
    struct stat info {};
    ASSERT_EQ(::stat((dir.path() / "sub" / "startup-failures.jsonl").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    ASSERT_EQ(::stat((dir.path() / "sub").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
}

TEST(StartupFailureLog, OddFilesAtThePathGetNothingAndNeverBlock) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& log, const std::filesystem::path& other)> make;
    };
    // Each case puts something other than a regular file at the log path. The call must return,
    // must not write through a link into other.txt, and must not create a dangling link's target.
    const std::vector<Case> cases = {
        {"fifo", [](const auto& log, const auto&) { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); }},
        {"symlink to a file",
         [](const auto& log, const auto& other) { std::filesystem::create_symlink(other, log); }},
        {"dangling symlink",
         [](const auto& log, const auto& other) {
             std::filesystem::create_symlink(other.string() + "-missing", log);
         }},
        {"directory", [](const auto& log, const auto&) { std::filesystem::create_directory(log); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto log = dir.path() / "startup-failures.jsonl";
        const auto other = dir.path() / "other.txt";
        corvel::test::write_file(other, "keep me");
        c.make(log, other);
        // A FIFO without a reader would hold a blocking open for ever; the call must come back.
        corvel::record_startup_failure(dir.path(), corvel::kReasonBackendSpawnFailed, "0.1.23");
        EXPECT_EQ(read_file(other), "keep me");
        EXPECT_FALSE(std::filesystem::exists(other.string() + "-missing"));
    }
}

TEST(StartupFailureLog, TornLastLineDoesNotSwallowTheNextRecord) {
    TempDir dir;
    const auto log = dir.path() / "startup-failures.jsonl";
    // The file ends in a partial record with no newline. Each new record must still end up whole
    // on its own line, giving three lines.
    corvel::test::write_file(log, "{\"app_version\":\"0.1.2");
    corvel::record_startup_failure(dir.path(), corvel::kReasonBackendSpawnFailed, "0.1.23");
    corvel::record_startup_failure(dir.path(), corvel::kReasonBackendSpawnFailed, "0.1.23");
    const auto lines = split_lines(read_file(log));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "{\"app_version\":\"0.1.2");
    EXPECT_TRUE(std::regex_match(lines[1], kRecordLine)) << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], kRecordLine)) << lines[2];
}

struct JsonCase {
    corvel::StartupFailure failure;
    std::string expected;
};

TEST(StartupFailureJson, CompactSortedAndEscaped) {
    const std::vector<JsonCase> cases = {
        {{"0.1.23", 1700000000123, "quelt_updater_failed"},
         R"({"app_version":"0.1.23","at":1700000000123,"reason":"quelt_updater_failed"})"},
        {{"", 0, ""}, R"({"app_version":"","at":0,"reason":""})"},
        {{"1\"2\\3", 5, "a/b"}, R"({"app_version":"1\"2\\3","at":5,"reason":"a/b"})"},
        {{"\n\r\t\b\f", 1, std::string("\x01\x1f\x7f", 3)},
         "{\"app_version\":\"\\n\\r\\t\\b\\f\",\"at\":1,\"reason\":\"\\u0001\\u001f\x7f\"}"},
        {{"versi\xC3\xB3n \xE2\x9C\x93", 2, "ra\xC3\xADz"},
         "{\"app_version\":\"versi\xC3\xB3n \xE2\x9C\x93\",\"at\":2,\"reason\":\"ra\xC3\xADz\"}"},
        {{"bad\xFF", 3, "ok"}, "{\"app_version\":\"bad\xEF\xBF\xBD\",\"at\":3,\"reason\":\"ok\"}"},
        {{"max", UINT64_MAX, "r"}, R"({"app_version":"max","at":18446744073709551615,"reason":"r"})"},
    };
    for (const auto& c : cases) {
        const std::string json = corvel::startup_failure_json(c.failure);
        EXPECT_EQ(json, c.expected);
        // Each produced line must also parse as JSON, so the escaping never yields invalid JSON.
        const auto parsed = nlohmann::json::parse(json, nullptr, false);
        ASSERT_FALSE(parsed.is_discarded()) << json;
    }
}

TEST(StartupFailureLog, ConcurrentProcessesNeverSplitALine) {
    TempDir dir;
    // 8 forked processes each append 150 records, 1200 lines in total.
    constexpr int kProcesses = 8;
    constexpr int kRecords = 150;
    // Long reasons make any interleaving of one record's text and its line break likely to show.
    const std::string long_reason(2000, 'r');
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child leaves with _exit, so it never returns into the test framework or runs the
        // parent's exit handlers.
        if (pid == 0) {
            for (int i = 0; i < kRecords; ++i)
                corvel::record_startup_failure(dir.path(), long_reason + std::to_string(p), "0.1.23");
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    const std::string text = read_file(dir.path() / "startup-failures.jsonl");
    ASSERT_TRUE(text.ends_with("\n"));
    const auto lines = split_lines(text);
    // Exactly 8 × 150 = 1200 lines must exist, so no record was merged into another or lost.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kProcesses * kRecords));
    std::vector<int> per_process(kProcesses, 0);
    for (const auto& line : lines) {
        const auto record = nlohmann::json::parse(line, nullptr, false);
        ASSERT_TRUE(record.is_object()) << line.substr(0, 80);
        ASSERT_EQ(record.size(), 3u);
        const std::string reason = record.at("reason").get<std::string>();
        ASSERT_EQ(reason.size(), long_reason.size() + 1);
        // Each reason ends with its process digit 0 to 7. Counting by the last character checks
        // that every process got all 150 records in.
        ++per_process[reason.back() - '0'];
    }
    for (const int count : per_process) EXPECT_EQ(count, kRecords);
}

}  // namespace
