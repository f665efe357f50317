// The updater's calls that need libcurl, libsodium or libarchive: each opens the I/O module on first use
// and hands its arguments over.
#include "quelt/http_fetch.hpp"
#include "updater/bundle_install.hpp"
#include "updater/minisign.hpp"
#include "updater/updater_io_loader.hpp"

namespace quelt::updater {

namespace {

// Member names one of UpdaterIo's function-pointer fields; the call reads that field from the
// loaded table and calls it with the arguments as given, so each wrapper below keeps its
// namesake's exact signature.
template <auto Member, class... Args>
[[nodiscard]] Result<void> through_module(const Args&... args) {
    auto io = updater_io();
    // When the module cannot be opened, the loader's error is returned unchanged and nothing is
    // called; a later call tries to open the module again.
    if (!io) return std::unexpected(io.error());
    return ((*io)->*Member)(args...);
}

}  // namespace

// Blocks the calling thread until the transfer ends, as every member of the table does.
[[nodiscard]] Result<void> http_fetch(const HttpSettings& settings, const std::string& url,
                                      std::string_view accept, std::uint64_t max_bytes,
                                      const PieceCallback& on_piece, const BodySink& sink) {
    return through_module<&UpdaterIo::http_fetch>(settings, url, accept, max_bytes, on_piece, sink);
}

[[nodiscard]] Result<void> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                                           std::span<const std::uint8_t> data) {
    return through_module<&UpdaterIo::verify_minisign>(key, signature, data);
}

[[nodiscard]] Result<void> unpack_bundle(std::span<const std::uint8_t> archive,
                                         const std::filesystem::path& dest, std::chrono::seconds pause) {
    return through_module<&UpdaterIo::unpack_bundle>(archive, dest, pause);
}

}  // namespace quelt::updater
