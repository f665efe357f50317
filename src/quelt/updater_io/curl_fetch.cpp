/*
 * Fetches one https address with libcurl and streams the response body to the caller's sink,
 * following up to ten redirects, all of them over https. A Transfer record is shared by the header
 * and body callbacks. on_header tracks the declared length of the last response. on_body checks
 * the status and the size limit before passing each piece to on_piece and then to the sink. When a
 * callback stops the transfer it records why, and http_fetch reports that cause ahead of libcurl's
 * own result code.
 */
#include <curl/curl.h>

#include <memory>
#include <optional>

#include "updater_io/updater_io_parts.hpp"

namespace quelt::updater::io {

namespace {

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// curl_global_init runs once, on first use, and its outcome is kept for every later call.
bool ensure_curl() {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

// This state is shared with both callbacks through their user pointer; it lives on http_fetch's
// stack for as long as curl_easy_perform runs.
struct Transfer {
    CURL* curl = nullptr;
    std::uint64_t max_bytes = 0;
    const PieceCallback* on_piece = nullptr;
    const BodySink* sink = nullptr;
    std::uint64_t received = 0;
    std::optional<Error> sink_error;
    std::optional<std::uint64_t> total;
    long failed_status = 0;
    bool too_large = false;
    bool status_checked = false;
};

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// Only text's letters are lower-cased, so prefix must be written in lower case; "Content-Length:"
// then matches "content-length:".
bool iequals_prefix(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i];
        if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
        if (a != prefix[i]) return false;
    }
    return true;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    // Each response of a redirect chain starts with its status line; only the last one's length counts.
    if (line.starts_with("HTTP/")) {
        t->total.reset();
    } else if (iequals_prefix(line, "content-length:")) {
        // 15 is the length of "content-length:"; the rest, trimmed, is handed to
        // parse_declared_length.
        t->total = parse_declared_length(trimmed(line.substr(15)));
    }
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    // The status and the declared length are judged once, at the first piece of the body.
    if (!t->status_checked) {
        long status = 0;
        curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200 || status > 299) {
            t->failed_status = status;
            return 0;  // aborts the transfer: an error page is not the download
        }
        t->status_checked = true;
        // A declared length over the limit stops the transfer before any byte reaches the sink.
        if (t->total && *t->total > t->max_bytes) {
            t->too_large = true;
            return 0;
        }
    }
    // received never exceeds max_bytes, so the subtraction cannot wrap; with max_bytes 100 and
    // received 90, a 20-byte piece stops the transfer.
    if (length > t->max_bytes - t->received) {
        t->too_large = true;
        return 0;
    }
    if (t->on_piece && *t->on_piece) (*t->on_piece)(length, t->total);
    auto kept =
        (*t->sink)(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data), length));
    if (!kept) {
        t->sink_error = kept.error();
        // Returning fewer bytes than were given makes libcurl end the transfer with a write error.
        return 0;
    }
    t->received += length;
    return length;
}

// The request's header lines: the settings' own, and "Accept" unless one of them is.
[[nodiscard]] Result<std::unique_ptr<curl_slist, SlistDeleter>> header_lines(const HttpSettings& settings,
                                                                             std::string_view accept) {
    std::unique_ptr<curl_slist, SlistDeleter> list;
    auto add = [&](const std::string& line) {
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        // On failure the list built so far stays owned by list and is freed. On success release
        // drops the old pointer unfreed before reset, because curl_slist_append returns the same
        // head when the list already existed.
        if (grown == nullptr) return false;
        (void)list.release();
        list.reset(grown);
        return true;
    };
    bool own_accept = false;
    for (const auto& [name, value] : settings.headers) {
        // Only a header named exactly "accept", in any case, replaces the default Accept line.
        own_accept = own_accept || (name.size() == 6 && iequals_prefix(name, "accept"));
        // "Name;" is how the client sends a header with an empty value ("Name:" would remove it).
        if (!add(value.empty() ? name + ";" : name + ": " + value)) return fail("out of memory");
    }
    if (!own_accept && !add("Accept: " + std::string(accept))) return fail("out of memory");
    return list;
}

std::string status_error(long status) {
    return "Download request failed with status: " + std::to_string(status);
}

}  // namespace

[[nodiscard]] Result<void> http_fetch(const HttpSettings& settings, const std::string& url,
                                      std::string_view accept, std::uint64_t max_bytes,
                                      const PieceCallback& on_piece, const BodySink& sink) {
    if (!url.starts_with("https://")) return fail("only https addresses are fetched: " + url);
    if (!ensure_curl()) return fail("the HTTP client did not initialise");
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return fail("the HTTP client did not initialise");
    auto headers = header_lines(settings, accept);
    if (!headers) return std::unexpected(headers.error());

    Transfer t;
    t.curl = curl.get();
    t.max_bytes = max_bytes;
    t.on_piece = &on_piece;
    t.sink = &sink;
    char error_text[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // The first request and every redirect are both limited to https, so a redirect to any other
    // scheme fails the transfer.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (settings.ca_bundle) curl_easy_setopt(c, CURLOPT_CAINFO, settings.ca_bundle->c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers->get());
    curl_easy_setopt(c, CURLOPT_USERAGENT, settings.user_agent.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings.stall_timeout.count()));
    // A limit of 1 byte per second over stall_timeout seconds aborts a transfer that receives
    // nothing for that long; with a 30-second stall_timeout, 30 seconds of silence ends it.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.stall_timeout.count()));
    if (settings.total_timeout)
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.total_timeout->count()));
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);

    CURLcode done = curl_easy_perform(c);
    // A callback's recorded reason comes first, since libcurl reports only a generic write error
    // when a callback stops the transfer.
    if (t.failed_status != 0) return fail(status_error(t.failed_status));
    if (t.too_large) return fail("the download is larger than " + std::to_string(max_bytes) + " bytes");
    if (t.sink_error) return std::unexpected(*t.sink_error);
    if (done != CURLE_OK) {
        std::string detail = error_text[0] ? error_text : curl_easy_strerror(done);
        return fail("Download failed: " + detail);
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // An empty body never reaches the write callback, so its status is checked here.
    if (status < 200 || status > 299) return fail(status_error(status));
    return {};
}

}  // namespace quelt::updater::io
