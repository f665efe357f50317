/*
 * Percent-decodes the text, then passes the bytes through quelt::utf8_lossy to get a string.
 */
#include "quelt/percent_decoding.hpp"

#include "quelt/unicode.hpp"
#include "quelt/url.hpp"

namespace corvel {

std::string percent_decode_lossy(std::string_view text) {
    return quelt::utf8_lossy(quelt::percent_decode(text));
}

}  // namespace corvel
