/*
 * Parses, prints and orders semantic versions. Parsing splits off build metadata at the first '+',
 * then the pre-release at the first '-' in what remains. The rest must be exactly three
 * dot-separated numbers without leading zeros, each of which must fit in 64 bits. Ordering
 * compares major, minor and patch, then the pre-release identifiers; build metadata is ignored, so
 * versions that differ only in their build compare as equivalent.
 */
#include "quelt/semver.hpp"

#include <algorithm>
#include <limits>

namespace quelt {
namespace {

bool is_version_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
    return is_version_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool is_numeric(std::string_view id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), is_version_digit);
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Accepts only digits with no leading zero, so "0" passes but "01" and "" fail; what names the
// field in the message.
[[nodiscard]] Result<std::uint64_t> parse_number(std::string_view whole, std::string_view part,
                                                 const char* what) {
    if (part.empty()) return fail("invalid version " + quoted(whole) + ": the " + what + " number is empty");
    if (!is_numeric(part)) {
        return fail("invalid version " + quoted(whole) + ": the " + what + " number " + quoted(part) +
                    " is not made of digits");
    }
    if (part.size() > 1 && part.front() == '0') {
        return fail("invalid version " + quoted(whole) + ": the " + what + " number " + quoted(part) +
                    " has a leading zero");
    }
    std::uint64_t value = 0;
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    for (char c : part) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Rejects the digit if value * 10 + digit would pass 2^64 - 1. For "18446744073709551615",
        // the last step has value 1844674407370955161 and digit 5; (max - 5) / 10 equals that
        // value, so the number is accepted. Ending in 6 instead makes the bound
        // 1844674407370955160, so the number is rejected.
        if (value > (max - digit) / 10) {
            return fail("invalid version " + quoted(whole) + ": the " + what + " number " + quoted(part) +
                        " is too large");
        }
        value = value * 10 + digit;
    }
    return value;
}

// Checks a dot-separated identifier list; numeric pre-release identifiers may not have leading zeros.
[[nodiscard]] Result<void> check_identifiers(std::string_view whole, std::string_view list,
                                             bool pre_release) {
    const char* what = pre_release ? "pre-release" : "build metadata";
    if (list.empty()) return fail("invalid version " + quoted(whole) + ": the " + what + " is empty");
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = list.find('.', start);
        // With no further dot the length is npos and the identifier runs to the end of the list.
        const std::string_view id = list.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (id.empty()) {
            return fail("invalid version " + quoted(whole) + ": the " + what + " has an empty identifier");
        }
        if (!std::all_of(id.begin(), id.end(), is_identifier_char)) {
            return fail("invalid version " + quoted(whole) + ": the " + what + " identifier " + quoted(id) +
                        " may hold only ASCII letters, digits and \"-\"");
        }
        // Leading zeros are refused only in numeric pre-release identifiers; build metadata may
        // hold "007".
        if (pre_release && is_numeric(id) && id.size() > 1 && id.front() == '0') {
            return fail("invalid version " + quoted(whole) + ": the pre-release identifier " + quoted(id) +
                        " has a leading zero");
        }
        if (dot == std::string_view::npos) return {};
        start = dot + 1;
    }
}

// Numeric identifiers rank below alphanumeric ones; otherwise the comparison is by ASCII byte
// order. For example, "9" < "10" by length, but "rc9" > "rc10" by bytes.
std::weak_ordering compare_identifier(std::string_view a, std::string_view b) {
    const bool a_numeric = is_numeric(a);
    const bool b_numeric = is_numeric(b);
    if (a_numeric && b_numeric) {
        // No leading zeros, so the longer number is the larger one.
        if (a.size() != b.size()) return a.size() <=> b.size();
        return a.compare(b) <=> 0;
    }
    if (a_numeric != b_numeric) return a_numeric ? std::weak_ordering::less : std::weak_ordering::greater;
    return a.compare(b) <=> 0;
}

std::weak_ordering compare_pre_release(std::string_view a, std::string_view b) {
    // A version without a pre-release ranks above any with one.
    if (a.empty() || b.empty()) return a.empty() <=> b.empty();
    while (true) {
        const std::size_t a_dot = a.find('.');
        const std::size_t b_dot = b.find('.');
        const auto order = compare_identifier(a.substr(0, a_dot), b.substr(0, b_dot));
        if (order != 0) return order;
        const bool a_more = a_dot != std::string_view::npos;
        const bool b_more = b_dot != std::string_view::npos;
        // When every shared identifier is equal, the shorter list ranks lower: "alpha" <
        // "alpha.1".
        if (!a_more || !b_more) return a_more <=> b_more;
        a.remove_prefix(a_dot + 1);
        b.remove_prefix(b_dot + 1);
    }
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
    if (text.empty()) return fail("invalid version \"\": the text is empty");
    std::string_view core = text;
    std::string_view pre;
    std::string_view build;
    bool has_pre = false;
    bool has_build = false;
    // '+' is split first, so a '-' inside build metadata, as in "1.0.0+build-1", is not taken as
    // the start of a pre-release.
    if (const auto plus = core.find('+'); plus != std::string_view::npos) {
        has_build = true;
        build = core.substr(plus + 1);
        core = core.substr(0, plus);
    }
    if (const auto dash = core.find('-'); dash != std::string_view::npos) {
        has_pre = true;
        pre = core.substr(dash + 1);
        core = core.substr(0, dash);
    }

    std::string_view parts[3];
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = core.find('.', start);
        if (count == 3) {
            return fail("invalid version " + quoted(text) +
                        ": expected exactly three numbers, major.minor.patch");
        }
        parts[count++] = core.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    // Catches too few parts, such as "1.2", or an empty core, as in "-alpha".
    if (count != 3) {
        return fail("invalid version " + quoted(text) +
                    ": expected exactly three numbers, major.minor.patch");
    }

    SemVer version;
    const char* names[3] = {"major", "minor", "patch"};
    std::uint64_t* fields[3] = {&version.major, &version.minor, &version.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        auto number = parse_number(text, parts[i], names[i]);
        if (!number) return std::unexpected(number.error());
        *fields[i] = *number;
    }
    if (has_pre) {
        if (auto checked = check_identifiers(text, pre, true); !checked)
            return std::unexpected(checked.error());
        version.pre = pre;
    }
    if (has_build) {
        if (auto checked = check_identifiers(text, build, false); !checked) {
            return std::unexpected(checked.error());
        }
        version.build = build;
    }
    return version;
}

// Empty pre and build are omitted, so a parsed version prints back as it was written.
std::string SemVer::to_string() const {
    std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre.empty()) text += "-" + pre;
    if (!build.empty()) text += "+" + build;
    return text;
}

// Build metadata takes no part in the comparison.
std::weak_ordering operator<=>(const SemVer& a, const SemVer& b) {
    if (auto order = a.major <=> b.major; order != 0) return order;
    if (auto order = a.minor <=> b.minor; order != 0) return order;
    if (auto order = a.patch <=> b.patch; order != 0) return order;
    return compare_pre_release(a.pre, b.pre);
}

}  // namespace quelt
