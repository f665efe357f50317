#pragma once
// Lexical path operations on POSIX path texts, as the pages' "path" commands offer them. Nothing here
// touches the file system. Pure; any thread.
#include <string>
#include <string_view>
#include <vector>

namespace quelt::posix_path {

// True when the path begins with "/".
bool is_absolute(std::string_view path);

// Collapses repeated "/", drops "." segments and resolves ".." against the segment before it. A relative
// path keeps the ".." segments that climb above its start; an absolute path cannot climb above "/". No
// trailing "/" is kept (but for "/" itself); an empty or fully collapsed relative path gives ".".
std::string normalize(std::string_view path);

// The segments glued with "/" (an absolute segment after the first does not restart the path), then
// normalised. Empty segments are skipped; no segment at all gives ".".
std::string join(const std::vector<std::string>& segments);

// Resolves the segments from right to left until one is absolute; when none is, `cwd` (absolute) is put
// in front. The result is absolute and normalised.
std::string resolve(const std::vector<std::string>& segments, std::string_view cwd);

// The directory part: "/a/b" -> "/a", "a" -> ".", "/" -> "/", "a/b/" -> "a", "" -> ".".
std::string dirname(std::string_view path);

// The last segment without trailing "/" ("/" and "" give ""); when `suffix` is not empty, it is cut off
// the end unless it is the whole segment.
std::string basename(std::string_view path, std::string_view suffix = {});

// The last segment's extension from its last "." on (".c" of "a.b.c", "." of "a."), or "" when it has
// none or its only "." comes first (".bashrc").
std::string extname(std::string_view path);

// The segments of a normalised relative path climb above its start (it begins with "..").
bool climbs_out(std::string_view relative_path);

}  // namespace quelt::posix_path
