// Arbitrary text as a minisign signature file, a signature in base64 and a public key: parsing never crashes,
// and a parsed signature is checked against a fixed key and message without crashing or passing (by the
// updater's I/O module's own check, compiled in, so that no module has to be found beside the program).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "updater/minisign.hpp"
#include "updater_io/updater_io_parts.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quelt::updater;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)parse_public_key_file(text);
    (void)parse_public_key_base64(text);
    (void)parse_signature_base64(text);
    auto signature = parse_signature_file(text);
    if (!signature) return 0;
    // A public vector's key; the input did not sign this message with it, so nothing may verify.
    static const auto key = parse_public_key_file("RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3");
    static const std::uint8_t message[] = {'f', 'u', 'z', 'z'};
    if (key && io::verify_minisign(*key, *signature, message)) std::abort();
    return 0;
}
