/*
 * Makes the per-run call key from 32 bytes of getrandom output, written as hex, and compares keys
 * in a way whose running time depends only on their length.
 */
#include "ipc/call_key.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace quelt::detail {

[[nodiscard]] Result<std::string> make_call_key() {
    unsigned char bytes[32];
    std::size_t got = 0;
    // getrandom may return fewer bytes than asked for; the loop goes on from where it stopped and
    // retries after EINTR.
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(std::string("cannot make the call key: ") + std::strerror(errno));
        }
        got += static_cast<std::size_t>(n);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string key;
    for (unsigned char b : bytes) {
        // The high nibble comes first, so the byte 0xa7 gives "a7".
        key += digits[b >> 4];
        key += digits[b & 15];
    }
    return key;
}

bool keys_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace quelt::detail
