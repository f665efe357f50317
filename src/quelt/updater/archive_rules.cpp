#include "updater/archive_rules.hpp"

#include <sys/stat.h>

namespace quelt::updater {

namespace {

template <class Parts>
std::string key_of(const Parts& parts) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) out += '/';
        out += part;
    }
    return out;
}

// Links a path may pass through before it is taken as a loop, as the kernel's own limit.
inline constexpr int kMaxLinkExpansions = 40;

// Walks `target` from the directory `at` (components below the bundle) the way the kernel would, each
// component that is one of `links` replaced by where that link leads; `at` ends where the walk ends. False
// when the walk rises above the bundle, leaves it through an absolute target, or loops.
bool walk_inside(std::vector<std::string>& at, std::string_view target,
                 const std::map<std::string, std::string>& links, int& expansions) {
    if (target.empty() || target.front() == '/') return false;
    while (!target.empty()) {
        const auto slash = target.find('/');
        const std::string_view part = target.substr(0, slash);
        if (part == "..") {
            if (at.empty()) return false;
            at.pop_back();
        } else if (!part.empty() && part != ".") {
            at.emplace_back(part);
            if (auto link = links.find(key_of(at)); link != links.end()) {
                if (++expansions > kMaxLinkExpansions) return false;
                at.pop_back();
                if (!walk_inside(at, link->second, links, expansions)) return false;
            }
        }
        if (slash == std::string_view::npos) break;
        target.remove_prefix(slash + 1);
    }
    return true;
}

}  // namespace

std::string quoted_entry(std::string_view text) { return "\"" + std::string(text) + "\""; }

[[nodiscard]] Result<std::vector<std::string_view>> entry_components(std::string_view name) {
    std::vector<std::string_view> parts;
    while (!name.empty()) {
        auto slash = name.find('/');
        std::string_view part = name.substr(0, slash);
        if (part == "..") return fail("the archive entry " + quoted_entry(name) + " climbs out with \"..\"");
        if (!part.empty() && part != ".") parts.push_back(part);
        if (slash == std::string_view::npos) break;
        name.remove_prefix(slash + 1);
    }
    return parts;
}

std::string entry_key(const std::vector<std::string_view>& parts) { return key_of(parts); }

Result<void> check_archive_links(const std::map<std::string, std::string>& links) {
    for (const auto& [name, target] : links) {
        std::vector<std::string> at;
        for (std::string_view rest = name; !rest.empty();) {
            const auto slash = rest.find('/');
            at.emplace_back(rest.substr(0, slash));
            if (slash == std::string_view::npos) break;
            rest.remove_prefix(slash + 1);
        }
        at.pop_back();  // a link's target is read from the directory it sits in
        int expansions = 0;
        if (!walk_inside(at, target, links, expansions))
            return fail("the archive entry " + quoted_entry(name) +
                        " is a link that points outside the bundle");
    }
    return {};
}

[[nodiscard]] Result<void> check_archive_entry(std::string_view name, unsigned type, std::string_view link,
                                               bool hard_link) {
    if (name.empty()) return fail("the archive has an entry without a name");
    if (name.front() == '/') return fail("the archive entry " + quoted_entry(name) + " has an absolute path");
    auto parts = entry_components(name);
    if (!parts) return std::unexpected(parts.error());
    if (parts->empty() && type != S_IFDIR)
        return fail("the archive entry " + quoted_entry(name) + " names no file");
    if (hard_link) {
        // A hard link names another entry of the archive.
        if (link.empty() || link.front() == '/')
            return fail("the archive entry " + quoted_entry(name) + " links outside the bundle");
        auto target = entry_components(link);
        if (!target || target->empty())
            return fail("the archive entry " + quoted_entry(name) + " links outside the bundle");
        return {};
    }
    switch (type) {
        case S_IFREG:
        case S_IFDIR:
            return {};
        case S_IFLNK: {
            if (link.empty() || link.front() == '/')
                return fail("the archive entry " + quoted_entry(name) +
                            " is a link that points outside the bundle");
            // Resolved lexically from the link's own directory; it may not rise above the bundle.
            long depth = static_cast<long>(parts->size()) - 1;
            while (!link.empty()) {
                auto slash = link.find('/');
                std::string_view part = link.substr(0, slash);
                if (part == "..") {
                    if (--depth < 0)
                        return fail("the archive entry " + quoted_entry(name) +
                                    " is a link that points outside the bundle");
                } else if (!part.empty() && part != ".") {
                    ++depth;
                }
                if (slash == std::string_view::npos) break;
                link.remove_prefix(slash + 1);
            }
            return {};
        }
        default:
            return fail("the archive entry " + quoted_entry(name) + " is a device, FIFO or socket");
    }
}

}  // namespace quelt::updater
