/*
 * Tests how the interface language is chosen. is_spanish_tag and first_apple_language are pure
 * parsers, checked against tables. backend_language_preference reads a "language" string from the
 * app_preferences row of a meta table in corvel.db under a data directory. system_language runs a
 * "defaults" program found on PATH. prefers_spanish combines the saved preference, the system list
 * and the locale variables. The LanguageSources fixture gives each test its own PATH and clears
 * LC_ALL, LC_MESSAGES and LANG, so the host's settings do not decide results.
 */
#include "app_data/interface_language.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>

#include "test_support.hpp"

namespace {

using corvel::test::ScopedEnv;
using corvel::test::TempDir;
using corvel::test::write_file;
using corvel::test::write_script;

TEST(IsSpanishTag, Table) {
    // After trimming and ignoring case, a tag counts as Spanish when it is "es" or starts with
    // "es" followed by a separator such as '-', '_', '.' or '@'. "esp", a leading '-' and an inner
    // space all fail.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"es", true},
        {"ES", true},
        {"Es", true},
        {"  es\t", true},
        {"\xC2\xA0"
         "es\xE3\x80\x80",
         true},
        {"es-ES", true},
        {"ES-mx", true},
        {"es-419", true},
        {"es.UTF-8", true},
        {"es@euro", true},
        {"es_ES", true},
        {"es_ES.UTF-8", true},
        {"es-", true},
        {"esp", false},
        {"e", false},
        {"spa", false},
        {"eng", false},
        {"en", false},
        {"en-US", false},
        {"C", false},
        {"POSIX", false},
        {"", false},
        {"   ", false},
        {"e s", false},
        {"-es", false},
        {"\xC3\xA9s", false},
        {"es\xCC\x81", false},
    };
    for (const auto& [tag, spanish] : cases)
        EXPECT_EQ(corvel::is_spanish_tag(tag), spanish) << "[" << tag << "]";
}

TEST(FirstAppleLanguage, Table) {
    // The first nonblank entry wins. Surrounding quotes and commas are stripped, even when doubled
    // as in the es-MX case. Lines holding only parentheses are skipped. Output with no list shape
    // still yields its first nonblank line, as "garbage" shows.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"(\n    \"es-ES\",\n    \"en-US\"\n)\n", "es-ES"},
        {"(\n    \"en-US\",\n    \"es-ES\"\n)\n", "en-US"},
        {"(\r\n    en,\r\n    es\r\n)\r\n", "en"},
        {"(\n)\n", std::nullopt},
        {"", std::nullopt},
        {"\n\n  \n", std::nullopt},
        {"(\n    \"\",\n    \"fr\"\n)", "fr"},
        {"(\n  \"\"es-MX\"\",,,  \n)", "es-MX"},
        {"garbage", "garbage"},
        {"  ( \n  )  \n de ", "de"},
    };
    for (const auto& [output, expected] : cases)
        EXPECT_EQ(corvel::first_apple_language(output), expected) << output;
}

// A real database file in the layout the backend uses.
void make_db(const std::filesystem::path& path, const std::vector<std::string>& statements) {
    // ASSERT inside a void helper only returns from the helper. A failed open or statement marks
    // the calling test failed but does not stop it.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    for (const auto& sql : statements) {
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    }
    sqlite3_close(db);
}

// The value column has no declared type, so cases can store text, integers, blobs or NULL under
// the same key.
const std::string kCreateMeta = "CREATE TABLE meta (key TEXT PRIMARY KEY, value)";

// value_sql is pasted into the SQL as is, so callers pass quoted literals or expressions such as
// NULL or CAST.
std::string insert_value(const std::string& value_sql) {
    return "INSERT INTO meta (key, value) VALUES ('app_preferences', " + value_sql + ")";
}

struct PreferenceCase {
    std::string name;
    std::vector<std::string> statements;  // empty: no file at all
    std::optional<std::string> expected;
};

TEST(BackendLanguagePreference, ReadsTheLanguageOfTheSavedPreferences) {
    // Only a TEXT value holding a JSON object with a string "language" counts, and the string is
    // trimmed, so "  es \n" gives "es" while blanks give nothing. Blobs, integers, NULL, JSON that
    // is not an object, text that is not valid UTF-8, and a missing row, table or file all give
    // nullopt.
    const std::vector<PreferenceCase> cases = {
        {"English", {kCreateMeta, insert_value(R"('{"language":"en","theme":"dark"}')")}, "en"},
        {"Spanish with region, upper case",
         {kCreateMeta, insert_value(R"('{"language":"ES-mx"}')")},
         "ES-mx"},
        {"language trimmed", {kCreateMeta, insert_value(R"('{"language":"  es \n"}')")}, "es"},
        {"language of blanks", {kCreateMeta, insert_value(R"('{"language":"   "}')")}, std::nullopt},
        {"language empty", {kCreateMeta, insert_value(R"('{"language":""}')")}, std::nullopt},
        {"no language key", {kCreateMeta, insert_value(R"('{"theme":"dark"}')")}, std::nullopt},
        {"language not a string", {kCreateMeta, insert_value(R"('{"language":1}')")}, std::nullopt},
        {"JSON array", {kCreateMeta, insert_value(R"('["es"]')")}, std::nullopt},
        {"JSON string", {kCreateMeta, insert_value(R"('"es"')")}, std::nullopt},
        {"not JSON", {kCreateMeta, insert_value("'language=es'")}, std::nullopt},
        {"NULL value", {kCreateMeta, insert_value("NULL")}, std::nullopt},
        {"integer value", {kCreateMeta, insert_value("7")}, std::nullopt},
        {"blob value", {kCreateMeta, insert_value(R"(CAST('{"language":"es"}' AS BLOB))")}, std::nullopt},
        {"invalid UTF-8 text",
         {kCreateMeta, insert_value(R"(CAST(X'7B226C616E6775616765223A226573FF227D' AS TEXT))")},
         std::nullopt},
        {"no row", {kCreateMeta}, std::nullopt},
        {"other key only",
         {kCreateMeta, "INSERT INTO meta VALUES ('other', '{\"language\":\"es\"}')"},
         std::nullopt},
        {"no table meta", {"CREATE TABLE other (x)"}, std::nullopt},
        {"no file", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // Each case gets a fresh directory, so no database from an earlier case is seen.
        if (!c.statements.empty()) make_db(dir.path() / "corvel.db", c.statements);
        EXPECT_EQ(corvel::backend_language_preference(dir.path()), c.expected) << c.name;
    }
}

TEST(BackendLanguagePreference, FileThatIsNotADatabaseGivesNothing) {
    TempDir dir;
    // 4096 bytes of 'x' do not form a database. The read must give nothing and leave the bytes as
    // they were.
    write_file(dir.path() / "corvel.db", std::string(4096, 'x'));
    EXPECT_EQ(corvel::backend_language_preference(dir.path()), std::nullopt);
    EXPECT_EQ(corvel::test::read_file(dir.path() / "corvel.db"), std::string(4096, 'x')) << "left untouched";
}

TEST(BackendLanguagePreference, DirectoryNamedCorvelDbGivesNothing) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "corvel.db");
    EXPECT_EQ(corvel::backend_language_preference(dir.path()), std::nullopt);
}

TEST(BackendLanguagePreference, MissingFileIsNotCreated) {
    TempDir dir;
    EXPECT_EQ(corvel::backend_language_preference(dir.path()), std::nullopt);
    // The read must not create the file, as a plain sqlite3_open of a missing path would.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "corvel.db"));
}

// Each test gets a PATH of its own with an optional fake "defaults", and clean locale variables.
class LanguageSources : public ::testing::Test {
protected:
    TempDir bin;
    TempDir data;
    // The temp bin directory comes first so a fake defaults is found there. /usr/bin and /bin stay
    // on PATH for sh, printf and sleep.
    ScopedEnv path{"PATH", bin.path().string() + ":/usr/bin:/bin"};
    ScopedEnv lc_all{"LC_ALL", std::nullopt};
    ScopedEnv lc_messages{"LC_MESSAGES", std::nullopt};
    ScopedEnv lang{"LANG", std::nullopt};

    // Writes a sh script named defaults into bin, with body after the shebang line.
    void fake_defaults(const std::string& body) {
        write_script(bin.path() / "defaults", "#!/bin/sh\n" + body);
    }

    void preference(const std::string& language) {
        make_db(data.path() / "corvel.db",
                {kCreateMeta, insert_value("'{\"language\":\"" + language + "\"}'")});
    }
};

TEST_F(LanguageSources, DefaultsIsCalledWithTheReadArguments) {
    // The fake writes each argument followed by '|' to a file, then prints a one-entry list. The
    // expected file content shows the call is "defaults read -g AppleLanguages".
    fake_defaults("printf '%s|' \"$@\" > '" + (bin.path() / "args").string() +
                  "'\nprintf '(\\n    es\\n)\\n'\n");
    EXPECT_EQ(corvel::system_language(), "es");
    EXPECT_EQ(corvel::test::read_file(bin.path() / "args"), "read|-g|AppleLanguages|");
}

struct SourcesCase {
    std::string name;
    std::optional<std::string> preference;  // the saved "language"
    std::optional<std::string> defaults;    // the fake's script body; none: not on PATH
    std::optional<std::string> lang;        // LANG
    bool spanish;
};

TEST_F(LanguageSources, FirstSourceWithAValueDecides) {
    const std::string spanish_list = "printf '(\\n    \"es-ES\",\\n    \"en-US\"\\n)\\n'\n";
    const std::string english_list = "printf '(\\n    \"en-US\",\\n    \"es-ES\"\\n)\\n'\n";
    // The saved preference comes first, then the system list, then the locale. A source decides
    // once it yields any value, even garbage. A blank preference, an empty list, a nonzero exit or
    // a missing program move on to the next source. With no source at all, the answer is not
    // Spanish.
    const std::vector<SourcesCase> cases = {
        {"English preference beats a Spanish system list", "en", spanish_list, "es_ES.UTF-8", false},
        {"Spanish preference", "ES-mx", english_list, std::nullopt, true},
        {"blank preference moves on to the system list", "  ", spanish_list, std::nullopt, true},
        {"Spanish list", std::nullopt, spanish_list, "en_US.UTF-8", true},
        {"English list", std::nullopt, english_list, "es_ES.UTF-8", false},
        {"garbage output decides too", std::nullopt, "echo garbage\n", "es_ES.UTF-8", false},
        {"only parentheses: locale", std::nullopt, "printf '(\\n)\\n'\n", "es_ES.UTF-8", true},
        {"defaults fails: locale", std::nullopt, "echo '(\\n es\\n)'\nexit 1\n", "en_US.UTF-8", false},
        {"defaults fails: Spanish locale", std::nullopt, "exit 1\n", "es_ES.UTF-8", true},
        {"no defaults: locale", std::nullopt, std::nullopt, "es_ES.UTF-8", true},
        {"nothing at all: English", std::nullopt, std::nullopt, std::nullopt, false},
        {"invalid UTF-8 output", std::nullopt, "printf '\\377es\\n'\n", "es", false},
    };
    for (const auto& c : cases) {
        // Each case removes the database and the fake left by the previous case.
        // filesystem::remove on a missing path just returns false.
        std::filesystem::remove(data.path() / "corvel.db");
        std::filesystem::remove(bin.path() / "defaults");
        if (c.preference) preference(*c.preference);
        if (c.defaults) fake_defaults(*c.defaults);
        // LANG takes this case's value only for this iteration.
        ScopedEnv lang_value("LANG", c.lang);
        EXPECT_EQ(corvel::prefers_spanish(data.path()), c.spanish) << c.name;
    }
}

TEST_F(LanguageSources, HangingDefaultsIsAbandonedAtItsBound) {
    fake_defaults("sleep 1000\n");
    // A 200 ms bound ends the wait on a script that sleeps far longer, and no language comes back.
    EXPECT_EQ(corvel::system_language(std::chrono::milliseconds(200)), std::nullopt);
}

struct LocaleCase {
    std::optional<std::string> lc_all, lc_messages, lang;
    bool spanish;
};

TEST_F(LanguageSources, LocaleVariables) {
    // LC_ALL beats LC_MESSAGES, which beats LANG. A set variable decides even when empty, so an
    // empty LC_MESSAGES also hides a Spanish LANG. "C" and "POSIX" are not Spanish.
    const std::vector<LocaleCase> cases = {
        {std::nullopt, std::nullopt, "es_ES.UTF-8", true},
        {"", std::nullopt, "es_ES.UTF-8", false},  // an empty LC_ALL decides
        {std::nullopt, "", "es_ES.UTF-8", false},
        {"es_MX", "en_US", "en_US", true},
        {"en_US", "es_ES", "es_ES", false},
        {std::nullopt, "es_AR.UTF-8@euro", "en_US", true},
        {"\xFF", std::nullopt, "es_ES", true},  // not valid UTF-8 counts as unset
        {"C", std::nullopt, "es_ES", false},
        {std::nullopt, std::nullopt, "POSIX", false},
        {std::nullopt, std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        ScopedEnv a("LC_ALL", c.lc_all), m("LC_MESSAGES", c.lc_messages), l("LANG", c.lang);
        EXPECT_EQ(corvel::prefers_spanish(data.path()), c.spanish)
            << c.lc_all.value_or("<unset>") << " " << c.lc_messages.value_or("<unset>") << " "
            << c.lang.value_or("<unset>");
    }
}

}  // namespace
