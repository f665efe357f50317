/*
 * Text-only POSIX path operations: split breaks a path into its non-empty segments and normalize
 * rebuilds it from them, join and resolve glue segments and hand the result to normalize, and
 * dirname, basename and extname work on the text around the last "/".
 */
#include "paths/posix_path.hpp"

namespace quelt::posix_path {

namespace {

std::vector<std::string_view> split(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // The "<=" lets the text after the last "/" be taken; "slash > start" drops the empty pieces
    // of "//" and of a leading or trailing "/", so "/a//b/" gives {"a", "b"}.
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        if (slash > start) parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

std::string_view strip_trailing_slashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

}  // namespace

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string normalize(std::string_view path) {
    const bool absolute = is_absolute(path);
    std::vector<std::string_view> kept;
    for (auto part : split(path)) {
        if (part == ".") continue;
        if (part == "..") {
            // A ".." cancels only a real segment. In a relative path it piles up behind other ".."
            // ("../../a" stays), while at the root of an absolute path it is dropped ("/../a"
            // gives "/a").
            if (!kept.empty() && kept.back() != "..") {
                kept.pop_back();
            } else if (!absolute) {
                kept.push_back(part);
            }
            continue;
        }
        kept.push_back(part);
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) out += '/';
        out += kept[i];
    }
    // Only a relative path can end up empty here; an absolute one always starts with "/".
    if (out.empty()) return std::string(".");
    return out;
}

std::string join(const std::vector<std::string>& segments) {
    std::string glued;
    for (const auto& segment : segments) {
        if (segment.empty()) continue;
        if (!glued.empty()) glued += '/';
        glued += segment;
    }
    // Gluing before normalising keeps a later absolute segment in place: {"a", "/b"} gives "a//b",
    // which normalises to "a/b".
    return glued.empty() ? "." : normalize(glued);
}

std::string resolve(const std::vector<std::string>& segments, std::string_view cwd) {
    // Gathered right to left, then glued in order.
    std::vector<std::string_view> taken;
    bool absolute = false;
    // The scan stops after the first absolute segment from the right: {"/a", "b", "/c", "d"} takes
    // "d" and "/c" and gives "/c/d".
    for (auto it = segments.rbegin(); it != segments.rend() && !absolute; ++it) {
        if (it->empty()) continue;
        taken.push_back(*it);
        absolute = is_absolute(*it);
    }
    std::string glued;
    if (!absolute) {
        // A cwd without a leading "/" gets one put in front, so the glued text is always absolute.
        if (!is_absolute(cwd)) glued.push_back('/');
        glued.append(cwd);
    }
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
        if (!glued.empty()) glued.push_back('/');
        glued.append(*it);
    }
    return normalize(glued);
}

std::string dirname(std::string_view path) {
    if (path.empty()) return ".";
    path = strip_trailing_slashes(path);
    if (path == "/") return "/";
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    // For "/a" the slash is at 0 and "/" is kept; for "a//b" the cut gives "a/", and stripping
    // leaves "a".
    path = strip_trailing_slashes(path.substr(0, slash == 0 ? 1 : slash));
    return std::string(path);
}

std::string basename(std::string_view path, std::string_view suffix) {
    path = strip_trailing_slashes(path);
    if (path == "/") return "";
    auto slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // The size test keeps a segment that equals the suffix whole: basename("/x/.txt", ".txt")
    // stays ".txt".
    if (!suffix.empty() && last.size() > suffix.size() && last.ends_with(suffix))
        last.remove_suffix(suffix.size());
    return std::string(last);
}

std::string extname(std::string_view path) {
    std::string last = basename(path);
    if (last == "." || last == "..") return "";
    auto dot = last.rfind('.');
    // dot == 0 covers ".bashrc"; "a." gives ".", because the dot is after the start.
    if (dot == std::string::npos || dot == 0) return "";
    return last.substr(dot);
}

bool climbs_out(std::string_view relative_path) {
    auto parts = split(relative_path);
    // Testing the first segment is enough because normalize leaves any remaining ".." only at the
    // front of a relative path.
    return !parts.empty() && parts.front() == "..";
}

}  // namespace quelt::posix_path
