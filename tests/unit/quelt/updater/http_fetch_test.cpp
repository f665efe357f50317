/*
 * Tests http_get against a local HTTPS test server whose routes are set up per path in the
 * fixture. A download must return the whole body and report each piece to the callback along with
 * the Content-Length when one is sent. Error statuses, non-HTTPS redirects, stalls, the overall
 * timeout, oversized bodies and untrusted certificates must all fail. The fixture trusts the
 * server's CA and sets a short stall timeout; single tests change settings before calling get.
 */
#include "quelt/http_fetch.hpp"

#include <gtest/gtest.h>

#include "temp_dir.hpp"
#include "updater_support.hpp"

namespace {

using namespace quelt::updater;

// The arguments of one progress callback: the bytes in this piece and the declared total, if any.
struct Piece {
    std::uint64_t length;
    std::optional<std::uint64_t> total;
};

class Http : public ::testing::Test {
protected:
    corvel::test::TempDir dir;
    // 3 MiB (3 << 20 = 3,145,728 bytes), large enough to arrive in several pieces and to exceed
    // the 1 MiB limit used below.
    std::string body = std::string(3 << 20, 'b');
    std::unique_ptr<corvel::test::HttpsTestServer> server;
    HttpSettings settings;
    std::vector<Piece> pieces;

    void SetUp() override {
        corvel::test::write_file(dir.path() / "body", body);
        const std::string file = (dir.path() / "body").string();
        // Each route maps a path to a file or a text body, with an optional status, extra headers,
        // no Content-Length, a redirect, or a stall after 1000 bytes for 20 s.
        server = std::make_unique<corvel::test::HttpsTestServer>(
            dir.path(), nlohmann::json{
                            {"/body", {{"file", file}}},
                            {"/plus", {{"text", "abc"}, {"headers", {{"X-Test", "1"}}}}},
                            {"/unsized", {{"file", file}, {"no_length", true}}},
                            {"/empty", {{"text", ""}}},
                            {"/missing-page", {{"text", "gone"}, {"status", 404}}},
                            {"/error-empty", {{"text", ""}, {"status", 500}}},
                            {"/stall", {{"file", file}, {"stall_after", 1000}, {"stall_seconds", 20}}},
                            {"/redirect", {{"redirect", "/body"}}},
                            {"/to-http", {{"redirect", "http://127.0.0.1:1/body"}}},
                        });
        settings.user_agent = "quelt-updater-test";
        // Without this CA the server's certificate is not trusted; the last test removes it on
        // purpose.
        settings.ca_bundle = server->ca_bundle();
        // Two seconds, well under the 20 s stall, so the stall test fails fast.
        settings.stall_timeout = std::chrono::seconds(2);
    }

    // Asks for application/octet-stream and records every progress call in pieces for the test to
    // check.
    [[nodiscard]] quelt::Result<std::vector<std::uint8_t>> get(const std::string& path,
                                                               std::uint64_t max = kMaxDownloadBytes) {
        return http_get(settings, server->url(path), "application/octet-stream", max,
                        [&](std::uint64_t length, std::optional<std::uint64_t> total) {
                            pieces.push_back({length, total});
                        });
    }
};

TEST_F(Http, DownloadsWithPiecesAndTheDeclaredTotal) {
    auto got = get("/body");
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(std::string(got->begin(), got->end()), body);
    ASSERT_FALSE(pieces.empty());
    std::uint64_t sum = 0;
    for (const auto& p : pieces) {
        sum += p.length;
        // Every piece carries the Content-Length the server declared.
        EXPECT_EQ(p.total, body.size());
    }
    EXPECT_EQ(sum, body.size());
    // Exactly one request reached the server, and its Accept header is the one get passed.
    ASSERT_EQ(server->requests().size(), 1u);
    EXPECT_EQ(server->requests()[0]["accept"], "application/octet-stream");
}

TEST_F(Http, WithoutALengthThereIsNoTotal) {
    auto got = get("/unsized");
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->size(), body.size());
    for (const auto& p : pieces) EXPECT_FALSE(p.total);
}

TEST_F(Http, EmptyBodyHasNoPiece) {
    auto got = get("/empty");
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_TRUE(got->empty());
    EXPECT_TRUE(pieces.empty());
}

TEST_F(Http, StatusOutside2xxFailsWithoutPieces) {
    for (auto [path, status] : {std::pair{"/missing-page", 404}, std::pair{"/error-empty", 500},
                                std::pair{"/no-such-route", 404}}) {
        auto got = get(path);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().message, "Download request failed with status: " + std::to_string(status));
    }
    // Error responses never reach the progress callback, not even when they carry a body.
    EXPECT_TRUE(pieces.empty());
}

TEST_F(Http, RedirectsFollowHttpsOnly) {
    auto got = get("/redirect");
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->size(), body.size());
    // A redirect to plain http is refused, as is an http URL given directly.
    EXPECT_FALSE(get("/to-http"));
    EXPECT_FALSE(http_get(settings, "http://127.0.0.1:1/", "*/*", 100));
}

TEST_F(Http, AStalledServerEndsTheDownloadWithAnError) {
    auto got = get("/stall");
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().message.find("Download failed"), std::string::npos) << got.error().message;
}

TEST_F(Http, BodiesOverTheLimitFail) {
    // With a declared length over the limit the download fails before any piece is reported.
    auto declared = get("/body", 1 << 20);
    ASSERT_FALSE(declared);
    EXPECT_NE(declared.error().message.find("larger than"), std::string::npos);
    EXPECT_TRUE(pieces.empty());
    // Without a length the limit can only trip once the received bytes pass it.
    auto undeclared = get("/unsized", 1 << 20);
    ASSERT_FALSE(undeclared);
    EXPECT_NE(undeclared.error().message.find("larger than"), std::string::npos);
}

TEST_F(Http, CallerHeadersGoBesideTheClientsOwnAndTheirAcceptWins) {
    // An empty header value is still sent.
    settings.headers = {{"X-Channel", "beta"}, {"X-Empty", ""}};
    ASSERT_TRUE(get("/plus"));
    settings.headers = {{"accept", "application/x-tar"}};
    ASSERT_TRUE(get("/plus"));
    auto requests = server->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]["headers"]["X-Channel"], "beta");
    EXPECT_EQ(requests[0]["headers"]["X-Empty"], "");
    EXPECT_EQ(requests[0]["accept"], "application/octet-stream");
    // The caller's accept header replaces the Accept given to http_get, and only one Accept is
    // sent.
    EXPECT_EQ(requests[1]["accept"], "application/x-tar") << "one Accept, the caller's";
}

TEST_F(Http, TheWholeTransferEndsAtItsTimeout) {
    // The stall limit alone would wait 20 s more; the caller's bound ends it first.
    settings.stall_timeout = std::chrono::seconds(20);
    // A total timeout of 500 ms ends the transfer while the server is still stalled.
    settings.total_timeout = std::chrono::milliseconds(500);
    const auto started = std::chrono::steady_clock::now();
    auto got = get("/stall");
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().message.find("Download failed"), std::string::npos) << got.error().message;
    // A loose bound, short of the 20 s stall, so slow machines still pass.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
}

TEST_F(Http, AnUntrustedCertificateFails) {
    // With no CA bundle the test server's certificate is not trusted, so the download must fail.
    settings.ca_bundle.reset();
    EXPECT_FALSE(get("/body"));
}

}  // namespace
