#pragma once
// UTF-8 decoding that never fails, conversion to and from code points, and trimming of Unicode white
// space. Pure functions; any thread.
#include <string>
#include <string_view>

namespace quelt {

// True when `bytes` is well-formed UTF-8 (no surrogates, no overlong forms, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Decodes `bytes`, replacing each maximal ill-formed subpart with U+FFFD (the WHATWG decoder's rule,
// so the number of replacement characters matches what browsers and most runtimes produce).
std::string utf8_lossy(std::string_view bytes);

// The code points of `bytes`, decoded by the same rule as utf8_lossy (U+FFFD for each maximal ill-formed
// subpart), for parsers that work a character at a time.
std::u32string to_u32(std::string_view bytes);

// The UTF-8 encoding of `code_points`, each taken as it is.
std::string to_utf8(std::u32string_view code_points);

// The White_Space property: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000.
bool is_unicode_white_space(char32_t c);

// Trimming of White_Space characters; the result is a view into `text`. Bytes that are not well-formed
// UTF-8 are never taken for white space.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);

}  // namespace quelt
