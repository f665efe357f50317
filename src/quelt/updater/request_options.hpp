#pragma once
// The request options a page may give the updater's "check", "download" and "download_and_install":
//   {"headers"?: {name: text, …} (at most 64), "timeout"?: whole milliseconds, 1 to 86400000}
// Refusals use the framework's one invalid-argument text. Pure; any thread (the component reads them on a
// worker, never on the main thread).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quelt/command.hpp"
#include "quelt/error.hpp"
#include "quelt/updater.hpp"

namespace quelt::updater {

inline constexpr std::size_t kMaxRequestHeaders = 64;
inline constexpr std::size_t kMaxHeaderNameBytes = 256;
inline constexpr std::size_t kMaxHeaderValueBytes = 8192;
inline constexpr std::uint64_t kMaxRequestTimeoutMs = 86'400'000;  // a day

// Why one header may not be sent, as "expected …, found …", or nothing when it may. A name is an HTTP token
// that is not one of the headers the HTTP client owns (framing and connection: "Host", "Content-Length",
// "Transfer-Encoding", "Connection", …); a value holds no line break nor other control character but tab,
// so a page can never smuggle a second header or request into the line.
[[nodiscard]] std::optional<std::string> header_complaint(std::string_view name, std::string_view value);

// Reads "headers" and "timeout" of the call's arguments; absent or null: none. Reads no more of the text
// than those two members, and stops at the first header it refuses.
[[nodiscard]] Result<RequestOptions> read_request_options(const CommandArgs& args, std::string_view command);

}  // namespace quelt::updater
