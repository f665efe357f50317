#pragma once
// The one entry point between the updater and its I/O module, quelt_updater_io.so: the code that calls
// libcurl, libsodium and libarchive. Those libraries (and theirs: TLS, LDAP, SSH, SASL …) cost the dynamic
// loader tens of milliseconds, so the program does not link them; the module is opened on first use
// (updater_io_loader.hpp). Both sides are built together, by one compiler, from this header; `abi` still
// catches a module left from another build.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "quelt/error.hpp"
#include "quelt/http_fetch.hpp"
#include "updater/minisign.hpp"

namespace quelt::updater {

// Raise whenever a member below or a type it takes changes.
inline constexpr std::uint32_t kUpdaterIoAbi = 1;
// The module's file name, beside the program.
inline constexpr std::string_view kUpdaterIoFile = "quelt_updater_io.so";
// Its only exported symbol: `extern "C" const UpdaterIo* quelt_updater_io_table()`.
inline constexpr const char* kUpdaterIoEntry = "quelt_updater_io_table";

// Every member blocks its caller and may be called from any thread but the main one; each is what its
// namesake in http_fetch.hpp, minisign.hpp or bundle_install.hpp documents.
struct UpdaterIo {
    std::uint32_t abi = 0;
    Result<void> (*http_fetch)(const HttpSettings& settings, const std::string& url, std::string_view accept,
                               std::uint64_t max_bytes, const PieceCallback& on_piece,
                               const BodySink& sink) = nullptr;
    Result<void> (*verify_minisign)(const MinisignPublicKey& key, const MinisignSignature& signature,
                                    std::span<const std::uint8_t> data) = nullptr;
    Result<void> (*unpack_bundle)(std::span<const std::uint8_t> archive, const std::filesystem::path& dest,
                                  std::chrono::seconds pause) = nullptr;
};

using UpdaterIoEntry = const UpdaterIo* (*)();

}  // namespace quelt::updater
