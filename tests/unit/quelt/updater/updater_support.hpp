#pragma once
// Helpers of the updater tests: files, the minisign tool, tar.gz archives and the local HTTPS server.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "nlohmann/json.hpp"
#include "test_files.hpp"

namespace corvel::test {

std::vector<std::uint8_t> bytes_of(const std::string& text);
// The names in `dir`, sorted.
std::vector<std::string> names_in(const std::filesystem::path& dir);
std::string base64(const std::string& bytes);
// Runs a shell command line; its exit status.
int run(const std::string& command);

// A minisign key pair made by the real tool, without a password.
struct MinisignKeys {
    std::filesystem::path public_key, secret_key;
};
MinisignKeys make_minisign_keys(const std::filesystem::path& dir);
// Signs `file` (legacy: the plain "Ed" form) and returns the signature file's text.
std::string minisign_sign(const MinisignKeys& keys, const std::filesystem::path& file, bool legacy = false);

// One entry of a hand-made tar archive.
struct TarEntry {
    std::string name;
    unsigned type;  // AE_IFREG, AE_IFDIR, AE_IFLNK, AE_IFCHR, AE_IFIFO …
    std::string content_or_link;
    unsigned mode = 0755;
    bool hard_link = false;
};
std::vector<std::uint8_t> make_tar_gz(const std::vector<TarEntry>& entries);

// The HTTPS server of tests/support on 127.0.0.1, stopped when this goes.
class HttpsTestServer {
public:
    HttpsTestServer(const std::filesystem::path& dir, const nlohmann::json& routes);
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;
    std::string url(const std::string& path) const;
    std::filesystem::path ca_bundle() const { return dir_ / "ca.pem"; }
    // The logged requests, {"path", "accept"} each.
    std::vector<nlohmann::json> requests() const;

private:
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace corvel::test
