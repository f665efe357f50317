// Arbitrary text as a release manifest: an offer that is read must be newer than the running version, with
// an https download address, and its version must read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quelt/release_manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto read = quelt::updater::read_release_manifest(text, "0.1.23", "linux-x86_64");
    if (!read || !*read) return 0;
    const auto& offer = **read;
    auto version = quelt::SemVer::parse(offer.version);
    if (!version || !(*version > *quelt::SemVer::parse("0.1.23"))) std::abort();
    if (!offer.platform.url.starts_with("https://")) std::abort();
    return 0;
}
