/*
 * Tests the minisign reader and verifier: the public key file and the signature file are parsed,
 * then verify_minisign checks a message's bytes against them. Fixed vectors and key files from the
 * test data directory run alongside keys and signatures made fresh by the minisign command through
 * the helpers in updater_support, in both its prehashed and legacy modes. Tampering tests alter
 * the message, the trusted comment or single bytes of the decoded signature line, and check the
 * exact error text each case gives. Malformed files, truncated lines and bad base64 must be
 * refused by the parsers before any verification runs.
 */
#include "updater/minisign.hpp"

#include <gtest/gtest.h>

#include "temp_dir.hpp"
#include "updater_support.hpp"

namespace {

using namespace quelt::updater;
using corvel::test::bytes_of;
using corvel::test::read_file;

// CORVEL_TEST_DATA_DIR must expand to a string literal, since it is joined to "/minisign" by
// literal concatenation.
const std::filesystem::path kData = CORVEL_TEST_DATA_DIR "/minisign";

// Runs the whole chain in order (key, then signature, then verification) and returns the first
// error, so a test can assert on a single result whichever step failed.
[[nodiscard]] quelt::Result<void> check(const std::string& key_text, const std::string& signature_text,
                                        const std::string& message) {
    auto key = parse_public_key_file(key_text);
    // std::unexpected re-wraps the error because the key's expected type is not Result<void>.
    if (!key) return std::unexpected(key.error());
    auto sig = parse_signature_file(signature_text);
    if (!sig) return std::unexpected(sig.error());
    return verify_minisign(*key, *sig, bytes_of(message));
}

TEST(Minisign, PublicVectorsVerifyAndAChangedMessageFails) {
    auto vectors = nlohmann::json::parse(read_file(kData / "vectors.json"));
    // Pinning the count to 4 keeps an empty or cut vectors file from letting the loop pass without
    // checking anything.
    ASSERT_EQ(vectors.size(), 4u);
    for (const auto& v : vectors) {
        SCOPED_TRACE(v["id"].get<std::string>());
        auto done = check(v["public_key"], v["signature"], v["message"]);
        EXPECT_TRUE(done) << done.error().message;
        // The same key and signature must reject another message, which shows the success above is
        // not vacuous.
        EXPECT_FALSE(check(v["public_key"], v["signature"], "Test"));
    }
}

TEST(Minisign, KeyFileAndSignatureFileFromTheGoTests) {
    const auto dir = kData / "aead-minisign-testdata";
    auto done = check(read_file(dir / "minisign.pub"), read_file(dir / "message.txt.minisig"),
                      read_file(dir / "message.txt"));
    EXPECT_TRUE(done) << done.error().message;
}

// A configured key is the whole public key file base64 encoded once more; parsing it must give the
// same key bytes as parsing the file itself.
TEST(Minisign, ConfiguredKeyIsBase64OfTheWholeFile) {
    const auto file = read_file(kData / "aead-minisign-testdata/minisign.pub");
    const auto encoded = corvel::test::base64(file);
    // 152 characters are 38 groups of four, so any change in the size of the data file is noticed
    // here.
    EXPECT_EQ(encoded.size(), 152u);
    auto key = parse_public_key_base64(encoded);
    ASSERT_TRUE(key) << key.error().message;
    EXPECT_EQ(key->key, parse_public_key_file(file)->key);
}

// Members initialize in declaration order: dir exists before the keys are made inside it, and
// key_text reads the public key that make_minisign_keys has just written. Each test gets its own
// fresh pair.
class MinisignTool : public ::testing::Test {
protected:
    corvel::test::TempDir dir;
    std::filesystem::path file = dir.path() / "bundle.tar.gz";
    corvel::test::MinisignKeys keys = corvel::test::make_minisign_keys(dir.path());
    std::string key_text = read_file(keys.public_key);
    std::string content = "the release body";
    void SetUp() override { corvel::test::write_file(file, content); }
};

TEST_F(MinisignTool, BothAlgorithmsOfTheRealToolVerify) {
    // legacy false signs with prehashing and true with the legacy mode, and parsed->prehashed must
    // report which of the two the file carries.
    for (bool legacy : {false, true}) {
        const auto sig = corvel::test::minisign_sign(keys, file, legacy);
        auto parsed = parse_signature_file(sig);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->prehashed, !legacy);
        auto done = check(key_text, sig, content);
        EXPECT_TRUE(done) << done.error().message;
        // The same signature file, base64 encoded as a manifest carries it, must parse to a
        // signature that verifies just the same.
        auto via_manifest = parse_signature_base64(corvel::test::base64(sig));
        ASSERT_TRUE(via_manifest);
        EXPECT_TRUE(verify_minisign(*parse_public_key_file(key_text), *via_manifest, bytes_of(content)));
    }
}

TEST_F(MinisignTool, TamperedFileFails) {
    const auto sig = corvel::test::minisign_sign(keys, file);
    auto done = check(key_text, sig, content + "x");
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message, "the signature does not match the downloaded file");
}

TEST_F(MinisignTool, TamperedTrustedCommentFails) {
    auto sig = corvel::test::minisign_sign(keys, file);
    // Ten characters are the length of "timestamp:"; one changed letter leaves the global
    // signature as it was, and must give its own message, not the file mismatch one.
    sig.replace(sig.find("timestamp:"), 10, "timestamP:");
    auto done = check(key_text, sig, content);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message, "the signature's trusted comment was altered");
}

TEST_F(MinisignTool, SignatureOfAnotherKeyFails) {
    corvel::test::TempDir other_dir;
    // A second pair from another directory has another key id, so the error names the trusted key
    // rather than the file.
    auto other = corvel::test::make_minisign_keys(other_dir.path());
    const auto sig = corvel::test::minisign_sign(other, file);
    auto done = check(key_text, sig, content);
    ASSERT_FALSE(done);
    EXPECT_NE(done.error().message.find("not with the trusted key"), std::string::npos);
}

// The signature line rewritten: byte `index` of the decoded line set to `value`.
std::string with_signature_byte(const std::string& sig, std::size_t index, char value) {
    // The signature line follows the first newline; it is decoded, one byte changed, encoded again
    // and put back between the unchanged parts before and after it.
    auto start = sig.find('\n') + 1;
    auto end = sig.find('\n', start);
    auto decoded = *decode_base64(sig.substr(start, end - start));
    decoded[index] = value;
    return sig.substr(0, start) + corvel::test::base64(decoded) + sig.substr(end);
}

TEST_F(MinisignTool, WrongKeyIdOrAlgorithmByteFails) {
    const auto sig = corvel::test::minisign_sign(keys, file);
    auto key = *parse_public_key_file(key_text);
    // The test treats byte 2 as the first byte of the key id; XOR with 1 flips its lowest bit, so
    // the value always differs from the trusted key's id.
    auto wrong_id = check(key_text, with_signature_byte(sig, 2, char(key.key_id[0] ^ 1)), content);
    ASSERT_FALSE(wrong_id);
    EXPECT_NE(wrong_id.error().message.find("not with the trusted key"), std::string::npos);

    // 'X' at byte 1 gives an algorithm the parser does not know, refused at parse time with its
    // own message.
    auto unknown = check(key_text, with_signature_byte(sig, 1, 'X'), content);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message, "invalid signature: unsupported algorithm");
    // "ED" read as "Ed": the signature over the hash does not sign the file itself.
    EXPECT_FALSE(check(key_text, with_signature_byte(sig, 1, 'd'), content));
}

TEST(Minisign, MalformedInputIsAnError) {
    const std::string sig = read_file(kData / "aead-minisign-testdata/message.txt.minisig");
    const std::string key = read_file(kData / "aead-minisign-testdata/minisign.pub");
    // line(n) skips n newlines from the start and returns that line without its newline; each case
    // below rebuilds the file from these lines with one part broken.
    auto line = [&](int n) {
        std::size_t start = 0;
        for (int i = 0; i < n; ++i) start = sig.find('\n', start) + 1;
        return sig.substr(start, sig.find('\n', start) - start);
    };
    // The signature line cut to 40 base64 characters decodes to too few bytes.
    const std::string truncated =
        line(0) + "\n" + line(1).substr(0, 40) + "\n" + line(2) + "\n" + line(3) + "\n";
    // The fourth line, the global signature, cut to 84 characters.
    const std::string short_global =
        line(0) + "\n" + line(1) + "\n" + line(2) + "\n" + line(3).substr(0, 84) + "\n";
    struct Case {
        const char* what;
        std::string text;
    };
    for (const auto& c :
         std::vector<Case>{{"empty", ""},
                           {"three lines", line(0) + "\n" + line(1) + "\n" + line(2) + "\n"},
                           {"truncated base64", truncated},
                           {"short global signature", short_global},
                           {"not base64", line(0) + "\n!!!!\n" + line(2) + "\n" + line(3)},
                           {"no trusted comment", line(0) + "\n" + line(1) + "\nx\n" + line(3)}}) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(parse_signature_file(c.text));
    }
    EXPECT_FALSE(parse_public_key_file(""));
    EXPECT_FALSE(parse_public_key_file(key.substr(0, key.size() - 10)));
    EXPECT_FALSE(parse_public_key_base64("not base64 at all"));
    // decode_base64 is strict: a length that is not whole padded groups is refused, and a final
    // byte must be spelled canonically, so "QQ==" decodes to "A" while "QR==" does not.
    EXPECT_FALSE(decode_base64("QQ="));
    EXPECT_FALSE(decode_base64("QR=="));  // bits beyond the byte
    EXPECT_EQ(*decode_base64("QQ=="), "A");
}

}  // namespace
