/*
 * Provides the host and encoding helpers that parse_host and the URL parser call. They cover
 * percent-encoding sets and single-byte encoding, dot splitting, IPv4 parsing and printing, IPv6
 * parsing into eight 16-bit pieces and printing in compressed form, the forbidden code point
 * tests, and percent_decode. IPv4 and IPv6 parsers report malformed input as a failed Result with
 * a message; the IPv4 parser otherwise returns an engaged optional address.
 */
#include "url/url_host.hpp"

#include <array>
#include <charconv>
#include <vector>

#include "quelt/url.hpp"

namespace quelt::url_detail {
namespace {

// Upper-case digits, so byte 0x2F is encoded as "%2F".
constexpr char hex_digits[] = "0123456789ABCDEF";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One IPv4 part: decimal, 0x hex or 0 octal. Nothing when it is not a number.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    int radix = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        radix = 16;
    } else if (s.size() >= 2 && s[0] == '0') {
        s.remove_prefix(1);
        radix = 8;
    }
    if (s.empty()) return 0;
    std::uint64_t value = 0;
    for (char c : s) {
        int d = hex_value(c);
        if (d < 0 || d >= radix) return std::nullopt;
        // Saturate: any value above 2^32 fails later, and saturation keeps it above.
        value = value > (1ULL << 40)
                    ? value
                    : value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
    }
    return value;
}

}  // namespace

// Every byte outside printable ASCII is encoded in every set. The sets nest: userinfo adds to
// path, and component adds to userinfo. The range '[' to '^' covers '[', '\', ']' and '^'.
bool in_encode_set(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7E) return true;
    switch (set) {
        case EncodeSet::c0_control:
            return false;
        case EncodeSet::fragment:
            return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        case EncodeSet::query:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
        case EncodeSet::special_query:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
        case EncodeSet::path:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '^' ||
                   c == '`' || c == '{' || c == '}';
        case EncodeSet::userinfo:
            return in_encode_set(c, EncodeSet::path) || c == '/' || c == ':' || c == ';' || c == '=' ||
                   c == '@' || (c >= '[' && c <= '^') || c == '|';
        case EncodeSet::component:
            return in_encode_set(c, EncodeSet::userinfo) || (c >= '$' && c <= '&') || c == '+' || c == ',';
    }
    return true;
}

// Example: byte 0xC3 is in every set, and c >> 4 = 12 and c & 15 = 3 give "%C3".
void percent_encode_append(std::string& out, unsigned char c, EncodeSet set) {
    if (!in_encode_set(c, set)) {
        out.push_back(static_cast<char>(c));
        return;
    }
    out.push_back('%');
    out.push_back(hex_digits[c >> 4]);
    out.push_back(hex_digits[c & 15]);
}

std::string percent_encode(std::string_view input, EncodeSet set) {
    std::string out;
    out.reserve(input.size());
    for (char c : input) percent_encode_append(out, static_cast<unsigned char>(c), set);
    return out;
}

// Always returns at least one part, with empty parts kept: "" gives one empty part, "a..b" gives
// "a", "", "b", and "a." ends with an empty part.
std::vector<std::string_view> split_on_dots(std::string_view input) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= input.size(); ++i) {
        if (i == input.size() || input[i] == '.') {
            parts.push_back(input.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// A single trailing dot is ignored, so "1.2." counts. A last label of digits, or one that
// parse_ipv4_number accepts such as "0x1f", counts; "ab" does not, as 'a' is no decimal digit.
bool ends_in_a_number(std::string_view input) {
    std::vector<std::string_view> parts = split_on_dots(input);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
    return parse_ipv4_number(last).has_value();
}

[[nodiscard]] Result<std::optional<std::uint32_t>> parse_ipv4(std::string_view input) {
    std::vector<std::string_view> parts = split_on_dots(input);
    // One trailing empty part from a final dot is dropped; any other empty part fails as not a
    // number.
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return fail("IPv4 address with too many parts");
    std::vector<std::uint64_t> numbers;
    for (std::string_view part : parts) {
        auto n = parse_ipv4_number(part);
        if (!n) return fail("IPv4 address part is not a number");
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return fail("IPv4 address part out of range");
    std::uint64_t last = numbers.back();
    if (last >= (1ULL << (8 * (5 - numbers.size())))) return fail("IPv4 address out of range");
    std::uint64_t ipv4 = last;
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
    return std::optional<std::uint32_t>(static_cast<std::uint32_t>(ipv4));
}

// Prints the most significant byte first.
std::string serialize_ipv4(std::uint32_t address) {
    std::string out;
    for (int i = 3; i >= 0; --i) {
        out += std::to_string((address >> (8 * i)) & 0xFF);
        if (i) out.push_back('.');
    }
    return out;
}

[[nodiscard]] Result<std::string> parse_ipv6_serialized(std::string_view input) {
    std::array<std::uint16_t, 8> address{};
    int piece = 0;
    int compress = -1;
    std::size_t p = 0;
    auto at = [&](std::size_t i) -> int {
        return i < input.size() ? static_cast<unsigned char>(input[i]) : -1;
    };
    // compress records the piece index where "::" stood; the pieces parsed after it are moved to
    // the end later. A leading "::" must be double.
    if (at(p) == ':') {
        if (at(p + 1) != ':') return fail("IPv6 address starts with a single ':'");
        p += 2;
        compress = ++piece;
    }
    while (at(p) != -1) {
        if (piece == 8) return fail("IPv6 address with too many pieces");
        if (at(p) == ':') {
            if (compress != -1) return fail("IPv6 address with two '::'");
            ++p;
            compress = ++piece;
            continue;
        }
        int value = 0, length = 0;
        while (length < 4 && at(p) != -1 && hex_value(static_cast<char>(at(p))) >= 0) {
            value = value * 16 + hex_value(static_cast<char>(at(p)));
            ++p, ++length;
        }
        // Digits followed by '.' are an embedded IPv4 part. p is rewound to where those digits
        // began so they are read again as decimal, and the four numbers fill two pieces.
        if (at(p) == '.') {
            if (length == 0) return fail("IPv6 address with an empty IPv4 part");
            p -= static_cast<std::size_t>(length);
            if (piece > 6) return fail("IPv6 address with an IPv4 part too late");
            int numbers_seen = 0;
            while (at(p) != -1) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4)
                        ++p;
                    else
                        return fail("IPv6 address with a malformed IPv4 part");
                }
                // Each IPv4 number must start with a digit; "01" fails on its leading zero and any
                // number above 255 fails.
                if (at(p) < '0' || at(p) > '9') return fail("IPv6 address with a malformed IPv4 part");
                while (at(p) >= '0' && at(p) <= '9') {
                    int number = at(p) - '0';
                    if (ipv4_piece == -1)
                        ipv4_piece = number;
                    else if (ipv4_piece == 0)
                        return fail("IPv6 address with a leading zero in its IPv4 part");
                    else
                        ipv4_piece = ipv4_piece * 10 + number;
                    if (ipv4_piece > 255) return fail("IPv6 address with an IPv4 part out of range");
                    ++p;
                }
                address[static_cast<std::size_t>(piece)] =
                    static_cast<std::uint16_t>(address[static_cast<std::size_t>(piece)] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return fail("IPv6 address with a short IPv4 part");
            break;
        } else if (at(p) == ':') {
            ++p;
            // A single ':' may not end the address; only "::" may.
            if (at(p) == -1) return fail("IPv6 address ends with ':'");
        } else if (at(p) != -1) {
            return fail("IPv6 address with an invalid code point");
        }
        address[static_cast<std::size_t>(piece)] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    // Example: "1::2" stores 1 in piece 0 and 2 in piece 2 with compress = 2, and the swap moves
    // the 2 into piece 7. Without "::" exactly eight pieces are required.
    if (compress != -1) {
        int swaps = piece - compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[static_cast<std::size_t>(piece)],
                      address[static_cast<std::size_t>(compress + swaps - 1)]);
            --piece, --swaps;
        }
    } else if (piece != 8) {
        return fail("IPv6 address with too few pieces");
    }
    // Serialise: compress the first longest run of two or more zero pieces.
    int best = -1, best_len = 1;
    for (int i = 0; i < 8;) {
        int j = i;
        while (j < 8 && address[static_cast<std::size_t>(j)] == 0) ++j;
        if (j - i > best_len) best = i, best_len = j - i;
        i = j == i ? i + 1 : j;
    }
    std::string out = "[";
    bool ignore0 = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore0 && address[static_cast<std::size_t>(i)] == 0) continue;
        ignore0 = false;
        if (best == i) {
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        char buf[8];
        // to_chars with base 16 writes lower-case hex without leading zeros, and at most four
        // digits for a 16-bit piece.
        auto res = std::to_chars(buf, buf + sizeof buf, address[static_cast<std::size_t>(i)], 16);
        out.append(buf, res.ptr);
        if (i != 7) out.push_back(':');
    }
    out.push_back(']');
    return out;
}

bool is_forbidden_host_code_point(unsigned char c) {
    switch (c) {
        case 0:
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

// Domains also exclude C0 controls, DEL and '%'. The check runs after decoding, so a host like
// "%2525" decodes to "%25" and is rejected.
bool is_forbidden_domain_code_point(unsigned char c) {
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

[[nodiscard]] Result<std::string> parse_opaque_host(std::string_view input) {
    for (char c : input)
        if (is_forbidden_host_code_point(static_cast<unsigned char>(c)))
            return fail("forbidden host code point");
    // '%' is allowed in opaque hosts, and only controls and non-ASCII bytes are encoded.
    return percent_encode(input, EncodeSet::c0_control);
}

}  // namespace quelt::url_detail

namespace quelt {

std::string percent_decode(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        // A '%' decodes only when two hex digits follow it; "a%41b" gives "aAb", while "%zz" is
        // copied unchanged.
        if (input[i] == '%' && i + 2 < input.size()) {
            int hi = url_detail::hex_value(input[i + 1]), lo = url_detail::hex_value(input[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(input[i]);
    }
    return out;
}

}  // namespace quelt
