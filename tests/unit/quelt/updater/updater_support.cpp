/*
 * Helpers for the updater tests: byte and base64 conversion, running shell commands, making
 * minisign keys and signatures with the minisign command, building gzip tar archives in memory
 * with libarchive, running a Python HTTPS server in a child process, and listing a directory's
 * names in sorted order. The key and signature helpers throw std::runtime_error when the command
 * fails. HttpsTestServer talks with its child only through files in its directory: routes.json
 * goes in, port and requests.jsonl come out.
 */
#include "updater_support.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace corvel::test {

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// Standard padded base64: each full group of 3 bytes becomes 4 characters, a leftover byte gives 2
// characters and "==", two leftover bytes give 3 and "=". For "A" (0x41), n is 0x410000, n >> 18
// is 16 and (n >> 12) & 63 is 16, both 'Q', so the result is "QQ==".
std::string base64(const std::string& bytes) {
    static constexpr char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Writing i + 2 < size instead of i < size - 2 avoids unsigned underflow when fewer than two
    // bytes are given.
    for (; i + 2 < bytes.size(); i += 3) {
        std::uint32_t n =
            (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8) | std::uint8_t(bytes[i + 2]);
        out += table[n >> 18];
        out += table[(n >> 12) & 63];
        out += table[(n >> 6) & 63];
        out += table[n & 63];
    }
    if (i + 1 == bytes.size()) {
        std::uint32_t n = std::uint8_t(bytes[i]) << 16;
        out += table[n >> 18];
        out += table[(n >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        std::uint32_t n = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8);
        out += table[n >> 18];
        out += table[(n >> 12) & 63];
        out += table[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

// Returns the command's exit code, or -1 when it did not exit normally, as when killed by a
// signal.
int run(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

MinisignKeys make_minisign_keys(const std::filesystem::path& dir) {
    MinisignKeys keys{dir / "minisign.pub", dir / "minisign.key"};
    // -W makes a secret key without a password, so signing needs no input, and -f overwrites files
    // already there.
    if (run("minisign -G -W -f -p '" + keys.public_key.string() + "' -s '" + keys.secret_key.string() +
            "' >/dev/null 2>&1") != 0)
        throw std::runtime_error("minisign -G failed");
    return keys;
}

// The signature is written beside the file as file.minisig and its text returned; -l selects the
// legacy mode, without prehashing.
std::string minisign_sign(const MinisignKeys& keys, const std::filesystem::path& file, bool legacy) {
    auto sig = file.string() + ".minisig";
    if (run(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s '" + keys.secret_key.string() +
            "' -m '" + file.string() + "' -x '" + sig + "' >/dev/null 2>&1") != 0)
        throw std::runtime_error("minisign -S failed");
    return read_file(sig);
}

std::vector<std::uint8_t> make_tar_gz(const std::vector<TarEntry>& entries) {
    std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(), archive_write_free);
    archive_write_add_filter_gzip(a.get());
    archive_write_set_format_pax_restricted(a.get());
    // A fixed 64 MiB buffer: archive_write_open_memory writes into it and records the bytes used,
    // which the final resize keeps.
    std::vector<std::uint8_t> out(64 << 20);
    size_t used = 0;
    archive_write_open_memory(a.get(), out.data(), out.size(), &used);
    for (const auto& e : entries) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                            archive_entry_free);
        archive_entry_set_pathname(entry.get(), e.name.c_str());
        archive_entry_set_filetype(entry.get(), e.type);
        archive_entry_set_perm(entry.get(), e.mode);
        // content_or_link is the link target for hard links and symlinks and the data for regular
        // files; only a regular file that is not a hard link gets a size and writes data after its
        // header.
        if (e.hard_link) {
            archive_entry_set_hardlink(entry.get(), e.content_or_link.c_str());
        } else if (e.type == AE_IFLNK) {
            archive_entry_set_symlink(entry.get(), e.content_or_link.c_str());
        } else if (e.type == AE_IFREG) {
            archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.content_or_link.size()));
        }
        archive_write_header(a.get(), entry.get());
        if (e.type == AE_IFREG && !e.hard_link)
            archive_write_data(a.get(), e.content_or_link.data(), e.content_or_link.size());
    }
    // Closing flushes the gzip and tar trailers, so used is only final after it.
    archive_write_close(a.get());
    out.resize(used);
    return out;
}

HttpsTestServer::HttpsTestServer(const std::filesystem::path& dir, const nlohmann::json& routes) : dir_(dir) {
    write_file(dir / "routes.json", routes.dump());
    pid_ = ::fork();
    // In the child, execlp replaces the process with the server; _exit(127) leaves if exec fails
    // without running the parent's destructors or exit handlers.
    if (pid_ == 0) {
        ::execlp("python3", "python3", CORVEL_HTTPS_TEST_SERVER, dir.c_str(), (dir / "routes.json").c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto port_file = dir / "port";
    // Polls every 50 ms, 300 times (about 15 seconds), for the port file the server writes once it
    // listens.
    for (int i = 0; i < 300 && !std::filesystem::exists(port_file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!std::filesystem::exists(port_file)) throw std::runtime_error("the HTTPS test server did not start");
    port_ = std::stoi(read_file(port_file));
}

HttpsTestServer::~HttpsTestServer() {
    // SIGTERM stops the server and waitpid reaps it, so no zombie child is left; pid_ is checked
    // because a failed fork leaves it at -1.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::string HttpsTestServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<nlohmann::json> HttpsTestServer::requests() const {
    std::vector<nlohmann::json> out;
    // Each non-empty line of requests.jsonl is one JSON record of a request the server received.
    std::istringstream lines(read_file(dir_ / "requests.jsonl"));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) out.push_back(nlohmann::json::parse(line));
    return out;
}

std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    // Entries of every kind are listed by their own name, symlinks included; sorting makes the
    // result independent of directory order.
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace corvel::test
