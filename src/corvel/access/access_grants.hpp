#pragma once
// The four grant sets written as data: each grants a list of command keys to a fixed list of window labels.
// Any thread.
#include <span>
#include <string_view>

namespace corvel {

struct GrantSet {
    std::string_view name;
    std::span<const std::string_view> window_labels;
    std::span<const std::string_view> keys;
};

// main_grants, overlay_grants, assistant_grants, mascot_grants, in this order: a key granted by two sets
// takes the rules of the earlier set first.
std::span<const GrantSet> grant_sets();

}  // namespace corvel
