#pragma once
// Semantic versions (major.minor.patch, optional pre-release and build metadata) with their precedence.
// Pure values; any thread may call these functions.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "quelt/error.hpp"

namespace quelt {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre;    // dot-separated pre-release identifiers; empty when there are none
    std::string build;  // dot-separated build-metadata identifiers; empty when there are none

    // Strict: no leading "v", no white space, no leading zeros in numbers, no empty identifiers.
    [[nodiscard]] static Result<SemVer> parse(std::string_view text);

    // "1.2.3", "1.2.3-rc.1", "1.2.3-rc.1+build.5"; parse(to_string()) gives the same value back.
    std::string to_string() const;

    // Equal when every part is equal, build metadata included.
    friend bool operator==(const SemVer&, const SemVer&) = default;

    // Precedence: build metadata is ignored, so two different versions can be equivalent.
    friend std::weak_ordering operator<=>(const SemVer& a, const SemVer& b);
};

}  // namespace quelt
