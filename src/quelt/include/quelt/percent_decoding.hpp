#pragma once
// Percent-decoding of request paths. Any thread may call.
#include <string>
#include <string_view>

namespace corvel {

// Decodes every "%" followed by two hex digits; a "%" without two hex digits stays as it is. Bytes that do
// not form valid UTF-8 afterwards become U+FFFD, one for each maximal invalid run.
std::string percent_decode_lossy(std::string_view text);

}  // namespace corvel
