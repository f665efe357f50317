/*
 * Tests the embedded asset table and app page serving. make_embedded_asset_table holds one
 * Brotli-compressed loading page under "/index.html". get_asset and load_asset decompress on each
 * call and report a bad stream as an error. serve_app_page maps a request path to a table key,
 * falling back to the index page, and returns the decompressed bytes with a MIME type from
 * mime_type_for_key. Tests compare against the page source on disk, read the Brotli stream header
 * by hand, and build small tables with compress.
 */
#include "assets/embedded_assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "assets/app_page_serving.hpp"

namespace {

// Reads the page source byte for byte; the embedded asset must decompress to exactly these bytes.
std::vector<std::uint8_t> page_on_disk() {
    std::ifstream in(std::string(CORVEL_TEST_SOURCE_DIR) + "/loading-dist/index.html", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Reads the stream header: window bits, then the first meta-block's ISLAST flag and length.
struct BrotliHeader {
    int window_bits = 0;
    bool is_last = false;
    std::size_t length = 0;
};

// Bits are taken least significant first within each byte, the order in which Brotli packs its
// header fields.
BrotliHeader read_header(std::span<const std::uint8_t> stream) {
    std::size_t pos = 0;
    auto bits = [&](int n) {
        std::size_t value = 0;
        for (int i = 0; i < n; ++i, ++pos) value |= std::size_t((stream[pos / 8] >> (pos % 8)) & 1) << i;
        return value;
    };
    BrotliHeader header;
    // A 0 bit means a 16-bit window. Otherwise three bits n give 17 + n, so n = 5 gives the 22
    // expected below.
    if (bits(1) == 0) {
        header.window_bits = 16;
    } else {
        const auto n = bits(3);
        header.window_bits = n != 0 ? int(17 + n) : -1;  // shorter windows are not expected here
    }
    // When ISLAST is set, an ISLASTEMPTY bit follows and must be 0 for a block that carries data.
    header.is_last = bits(1) == 1;
    if (header.is_last) {
        EXPECT_EQ(bits(1), 0u) << "empty last meta-block";
    }
    // Codes 0, 1 and 2 mean 4, 5 or 6 nibbles of length; 3 marks a metadata block. The length is
    // stored minus one: 855 fits in 4 nibbles as 854.
    const auto nibbles = bits(2);
    EXPECT_LT(nibbles, 3u);
    header.length = bits(int(4 + nibbles) * 4) + 1;
    return header;
}

std::vector<std::uint8_t> compress(std::string_view content) {
    // Buffer sized from the encoder's bound plus slack. size goes in as capacity and comes back as
    // the written length, and the vector is cut to it.
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(content.size()) + 16);
    std::size_t size = out.size();
    // A 22-bit window, matching the embedded asset.
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, 22, BROTLI_MODE_TEXT, content.size(),
                                      reinterpret_cast<const std::uint8_t*>(content.data()), &size,
                                      out.data()));
    out.resize(size);
    return out;
}

TEST(EmbeddedAssets, TableHoldsTheCompressedLoadingPageOnly) {
    const auto table = corvel::make_embedded_asset_table();
    ASSERT_EQ(table.assets.size(), 1u);
    EXPECT_EQ(table.assets[0].key, "/index.html");
    EXPECT_TRUE(table.global_hashes.empty());
    EXPECT_TRUE(table.page_hashes.empty());

    const auto stored = corvel::find_compressed_asset(table, "/index.html");
    ASSERT_TRUE(stored.has_value());
    // The stored stream is shorter than the 855-byte page and is a single meta-block declaring all
    // 855 bytes.
    EXPECT_LT(stored->size(), 855u);
    const BrotliHeader header = read_header(*stored);
    EXPECT_EQ(header.window_bits, 22);
    EXPECT_TRUE(header.is_last);  // one meta-block
    EXPECT_EQ(header.length, 855u);
}

TEST(EmbeddedAssets, GetDecompressesThePageExactly) {
    const auto table = corvel::make_embedded_asset_table();
    const auto disk = page_on_disk();
    ASSERT_EQ(disk.size(), 855u);
    for (int i = 0; i < 2; ++i) {  // every get decompresses afresh
        const auto page = corvel::get_asset(table, "/index.html");
        ASSERT_TRUE(page.has_value());
        EXPECT_EQ(*page, disk);
    }
    // Lookup is exact: a missing leading slash, a missing extension, changed case or an empty key
    // all miss.
    EXPECT_FALSE(corvel::get_asset(table, "index.html").has_value());
    EXPECT_FALSE(corvel::get_asset(table, "/index").has_value());
    EXPECT_FALSE(corvel::get_asset(table, "/INDEX.HTML").has_value());
    EXPECT_FALSE(corvel::get_asset(table, "").has_value());
}

TEST(EmbeddedAssets, LoadingPageContent) {
    const std::string page = text(*corvel::get_asset(corvel::make_embedded_asset_table(), "/index.html"));
    EXPECT_TRUE(page.starts_with("<!doctype html>\n<html lang=\"es\">"));
    EXPECT_NE(page.find("<meta charset=\"utf-8\""), std::string::npos);
    EXPECT_NE(page.find("<title>Corvel</title>"), std::string::npos);
    EXPECT_NE(page.find("<div class=\"dot\"></div>"), std::string::npos);
    EXPECT_NE(page.find("<p>Iniciando Corvel\xE2\x80\xA6</p>"), std::string::npos);
    EXPECT_NE(page.find("animation: pulse 1.2s ease-in-out infinite"), std::string::npos);
    EXPECT_NE(page.find("@keyframes pulse { 0%, 100% { opacity: .3; } 50% { opacity: 1; } }"),
              std::string::npos);
    // The page pulls in no script, source attribute or linked stylesheet, so it renders from this
    // one asset.
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("src="), std::string::npos);
    EXPECT_EQ(page.find("<link"), std::string::npos);
    EXPECT_TRUE(page.ends_with("</html>\n"));
}

TEST(EmbeddedAssets, CorruptStreamIsAnErrorNotAnotherPage) {
    const std::vector<std::uint8_t> junk{0x1b, 0xff, 0xff, 0xff, 0x00, 0x13};
    const corvel::EmbeddedAsset assets[] = {{"/index.html", junk}};
    // A table built directly from a local array, with both hash lists empty.
    const corvel::EmbeddedAssetTable table{assets, {}, {}};
    EXPECT_FALSE(corvel::get_asset(table, "/index.html").has_value());
    const auto loaded = corvel::load_asset(table, "/index.html");
    ASSERT_FALSE(loaded.has_value());
    EXPECT_NE(loaded.error().message.find("asset /index.html is corrupt: brotli: "), std::string::npos)
        << loaded.error().message;
    // Serving the root reports the decode error for the fallback page rather than serving some
    // other content.
    const auto served = corvel::serve_app_page(table, "/");
    ASSERT_FALSE(served.has_value());
    EXPECT_NE(served.error().message.find("asset /index.html is corrupt"), std::string::npos);

    // Dropping the last two bytes of a valid stream must also fail, with a message naming brotli.
    const auto truncated_source = compress(std::string(2000, 'a') + "tail");
    const std::vector<std::uint8_t> truncated(truncated_source.begin(), truncated_source.end() - 2);
    const corvel::EmbeddedAsset cut[] = {{"/index.html", truncated}};
    const auto cut_load = corvel::load_asset(corvel::EmbeddedAssetTable{cut, {}, {}}, "/index.html");
    ASSERT_FALSE(cut_load.has_value());
    EXPECT_NE(cut_load.error().message.find("brotli"), std::string::npos);
}

TEST(AppPageServing, EveryRequestGivesTheLoadingPage) {
    const auto table = corvel::make_embedded_asset_table();
    const auto disk = page_on_disk();
    // With only index.html in the table, every path falls back to it. That includes
    // percent-encoded, malformed-escape and traversal-looking paths.
    for (const char* path : {"/index.html", "/index", "/", "", "index.html", "/index.html/", "/settings",
                             "/deep/nested/page.js", "/%69ndex.html", "/index%2Ehtml", "%2Findex.html",
                             "/%FF%FE", "/caf%C3%A9", "/..%2F..%2Fetc%2Fpasswd", "//", "/%", "/%zz"}) {
        SCOPED_TRACE(path);
        const auto served = corvel::serve_app_page(table, path);
        ASSERT_TRUE(served.has_value()) << served.error().message;
        EXPECT_EQ(served->key, "/index.html");
        EXPECT_EQ(served->mime_type, "text/html");
        EXPECT_EQ(served->bytes, disk);
    }
}

TEST(AppPageServing, CandidatesInOrder) {
    const auto about = compress("about");
    const auto docs = compress("docs");
    const auto home = compress("home");
    const auto app = compress("app");
    const auto style = compress("css");
    const auto spaced = compress("spaced");
    // Sorted by key, as the table requires.
    const corvel::EmbeddedAsset assets[] = {
        {"/a b.html", spaced},      {"/about.html", about}, {"/app.js", app},
        {"/docs/index.html", docs}, {"/index.html", home},  {"/style.css", style},
    };
    const corvel::EmbeddedAssetTable table{assets, {}, {}};
    struct Case {
        const char* path;
        const char* key;
        const char* mime;
    };
    // The path is decoded before matching, so "/a%20b" reaches "/a b.html". "/about/" reaches
    // "/about.html" and "/docs" reaches "/docs/index.html". Exact keys keep their own type, and
    // anything unmatched gets "/index.html".
    for (const Case& c : std::vector<Case>{
             {"/about", "/about.html", "text/html"},
             {"/about.html", "/about.html", "text/html"},
             {"/about/", "/about.html", "text/html"},
             {"/docs", "/docs/index.html", "text/html"},
             {"/docs/", "/docs/index.html", "text/html"},
             {"/app.js", "/app.js", "text/javascript"},
             {"/style.css", "/style.css", "text/css"},
             {"/a%20b", "/a b.html", "text/html"},
             {"/missing", "/index.html", "text/html"},
             {"/", "/index.html", "text/html"},
         }) {
        SCOPED_TRACE(c.path);
        const auto served = corvel::serve_app_page(table, c.path);
        ASSERT_TRUE(served.has_value()) << served.error().message;
        EXPECT_EQ(served->key, c.key);
        EXPECT_EQ(served->mime_type, c.mime);
    }
}

TEST(AppPageServing, NoHitNamesTheDecodedPath) {
    const corvel::EmbeddedAssetTable empty{};
    // A miss names the decoded path with its slashes trimmed, and the root is reported as
    // index.html.
    const auto missing = corvel::serve_app_page(empty, "/some%20page/");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message, "asset not found: some page");
    const auto root = corvel::serve_app_page(empty, "/");
    ASSERT_FALSE(root.has_value());
    EXPECT_EQ(root.error().message, "asset not found: index.html");
}

TEST(AppPageServing, MimeTypesByExtension) {
    // The type comes from the extension of the final segment, so a dot in a directory name, as in
    // "/dir.d/noext", does not count.
    EXPECT_EQ(corvel::mime_type_for_key("/index.html"), "text/html");
    EXPECT_EQ(corvel::mime_type_for_key("/a/b.json"), "application/json");
    EXPECT_EQ(corvel::mime_type_for_key("/icon.png"), "image/png");
    EXPECT_EQ(corvel::mime_type_for_key("/noext"), "application/octet-stream");
    EXPECT_EQ(corvel::mime_type_for_key("/dir.d/noext"), "application/octet-stream");
    EXPECT_EQ(corvel::mime_type_for_key("/file.unknown"), "application/octet-stream");
}

}  // namespace
