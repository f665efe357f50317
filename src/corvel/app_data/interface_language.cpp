/*
 * Decides whether the shell's own texts should be Spanish by asking three sources in turn, and the
 * first that yields any value decides. The saved preference is read from a SQLite database opened
 * read-only, and its row is parsed as JSON for a "language" string. The system list comes from
 * running "defaults" under a timeout and taking its first entry, and the locale comes from
 * environment variables. Every step turns failure into nullopt, so prefers_spanish only moves on
 * to the next source, and each answer goes through is_spanish_tag.
 */
#include "app_data/interface_language.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>

#include "quelt/bounded_child_run.hpp"
#include "quelt/unicode.hpp"

namespace corvel {

namespace {

struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

std::optional<std::string> preference_row(const std::filesystem::path& db_path) {
    // An absolute name is never read as a "file:" URI, which this SQLite build would otherwise accept.
    std::error_code absolute_error;
    const std::string path = std::filesystem::absolute(db_path, absolute_error).native();
    if (absolute_error) return std::nullopt;
    // An embedded NUL would cut the name short at c_str(), so such paths and non-UTF-8 paths are
    // refused before SQLite sees them.
    if (path.find('\0') != std::string::npos || !quelt::is_valid_utf8(path)) return std::nullopt;
    struct stat info {};
    // A missing or unreachable file ends here with nullopt.
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;

    sqlite3* raw = nullptr;
    const int open_result = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    std::unique_ptr<sqlite3, DbCloser> db(raw);  // a failed open still hands back a handle to close
    if (open_result != SQLITE_OK || !db) return std::nullopt;
    sqlite3_extended_result_codes(db.get(), 1);
    // While another connection holds a lock, each call waits up to 5000 ms before giving up.
    if (sqlite3_busy_timeout(db.get(), 5000) != SQLITE_OK) return std::nullopt;

    sqlite3_stmt* raw_statement = nullptr;
    if (sqlite3_prepare_v2(db.get(), kPreferencesQuery.data(), static_cast<int>(kPreferencesQuery.size()),
                           &raw_statement, nullptr) != SQLITE_OK)
        return std::nullopt;
    std::unique_ptr<sqlite3_stmt, StatementFinalizer> statement(raw_statement);
    // Only the first result row is read; no row means no preference.
    if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW) return std::nullopt;
    // NULL, integer, real or blob values are refused rather than converted to text.
    if (sqlite3_column_type(statement.get(), 0) != SQLITE_TEXT) return std::nullopt;

    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
    // The byte count is taken after sqlite3_column_text so it measures the text form just fetched.
    const int size = sqlite3_column_bytes(statement.get(), 0);
    if (!text) return std::nullopt;
    std::string value(text, static_cast<std::size_t>(size));
    if (!quelt::is_valid_utf8(value)) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::string> backend_language_preference(const std::filesystem::path& data_dir) {
    const auto row = preference_row(data_dir / "corvel.db");
    if (!row) return std::nullopt;
    // Parsing with exceptions turned off: malformed JSON gives a discarded value instead of
    // throwing.
    const auto preferences = nlohmann::json::parse(*row, nullptr, false);
    if (preferences.is_discarded() || !preferences.is_object()) return std::nullopt;
    const auto language = preferences.find("language");
    if (language == preferences.end() || !language->is_string()) return std::nullopt;
    const std::string_view trimmed = quelt::trim_white_space(language->get_ref<const std::string&>());
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::optional<std::string> system_language(std::chrono::milliseconds timeout) {
    quelt::BoundedChildRequest request;
    request.program = "defaults";
    request.args = {"read", "-g", "AppleLanguages"};
    request.timeout = timeout;
    const auto run = quelt::run_bounded_child(request);
    if (!run || !run->exited_with_success()) return std::nullopt;
    return first_apple_language(quelt::utf8_lossy(run->stdout_bytes));
}

std::optional<std::string> locale_language() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // An empty value still stops the search and returns "", which is_spanish_tag rejects, so
        // the answer is English.
        if (value && quelt::is_valid_utf8(value)) return std::string(value);
    }
    return std::nullopt;
}

bool prefers_spanish(const std::filesystem::path& data_dir) {
    try {
        // A source that gives any value decides, even a non-Spanish one: a saved "en" means
        // English without asking the system.
        if (const auto language = backend_language_preference(data_dir)) return is_spanish_tag(*language);
        if (const auto language = system_language()) return is_spanish_tag(*language);
        if (const auto language = locale_language()) return is_spanish_tag(*language);
    } catch (...) {
        // Out of memory on the way: English, like every other source that gives no answer.
    }
    return false;
}

std::optional<std::string> first_apple_language(std::string_view output) {
    while (!output.empty()) {
        const std::size_t end = output.find('\n');
        std::string_view line = output.substr(0, end);
        // The last piece without a trailing newline is still handled, after which the loop ends.
        output = end == std::string_view::npos ? std::string_view{} : output.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);

        line = quelt::trim_white_space(line);
        while (line.ends_with(',')) line.remove_suffix(1);
        while (line.starts_with('"')) line.remove_prefix(1);
        while (line.ends_with('"')) line.remove_suffix(1);
        line = quelt::trim_white_space(line);
        if (line.empty() || line == "(" || line == ")") continue;
        // For output "(\n    \"es-ES\",\n    en\n)", "(" is skipped and the next line loses its
        // spaces, comma and quotes, giving "es-ES".
        return std::string(line);
    }
    return std::nullopt;
}

bool is_spanish_tag(std::string_view tag) {
    tag = quelt::trim_white_space(tag);
    // Example: "es_MX.UTF-8" gives primary "es" (true), "ES" is true, and "est-x" gives "est"
    // (false because of its length).
    const std::string_view primary = tag.substr(0, tag.find_first_of("-.@_"));
    // Lower-casing all of Unicode cannot make "es" out of anything but E/e and S/s: no other character
    // lowers to an ASCII "e" or "s", nor to one of the four separators, so ASCII folding gives the same
    // answer.
    return primary.size() == 2 && (primary[0] | 0x20) == 'e' && (primary[1] | 0x20) == 's';
}

}  // namespace corvel
