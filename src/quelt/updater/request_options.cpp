/*
 * Reads the optional "headers" and "timeout" members of a command's arguments into RequestOptions,
 * with header_complaint deciding for each header whether it may be sent. Both members go through
 * args::read_member with a visitor that caps how many JSON values it takes, so an oversized member
 * is refused without being read whole. The outcome (done, stopped, too_large, not_json) then picks
 * the answer. Refusals become the framework's invalid-argument error with an "expected …, found …"
 * text. Headers are read before the timeout, and the first failure is the one reported.
 */
#include "updater/request_options.hpp"

#include <array>
#include <cctype>

#include "quelt/command_args.hpp"

namespace quelt::updater {

namespace {

// These texts repeat kMaxRequestHeaders and kMaxRequestTimeoutMs by hand, as the messages in
// header_complaint repeat 256 and 8192; changing a limit means changing its text too.
constexpr std::string_view kHeadersExpected = "an object of at most 64 header names and their texts";
constexpr std::string_view kTimeoutExpected = "a whole number of milliseconds from 1 to 86400000";

// The client writes these itself; a second copy from a page would break the request's framing.
constexpr std::array<std::string_view, 10> kClientOwned = {
    "host",    "content-length", "transfer-encoding", "connection", "keep-alive", "upgrade", "te",
    "trailer", "expect",         "proxy-connection",
};

// An HTTP token character is an ASCII letter or digit (tested on the unsigned byte) or one of the
// listed symbols; a space, colon or any byte of 0x80 and above is refused.
bool is_token_char(unsigned char c) {
    if (std::isalnum(c) != 0) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// A lower-case copy, so a name is matched against the all-lower-case kClientOwned list without
// regard to case: "Content-Length" and "CONTENT-LENGTH" are both refused.
std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The text is wrapped in a JSON string before args::shown, so complaints show header names the way
// the page wrote them in JSON.
std::string shown_text(std::string_view text) { return args::shown(nlohmann::json(std::string(text))); }

}  // namespace

// The checks run in a fixed order and the first one that fails is returned: name length, token
// characters, client-owned names, value length, then value bytes. For example, the value "a\r\nX:
// y" passes the length check and fails at the \r (0x0d).
std::optional<std::string> header_complaint(std::string_view name, std::string_view value) {
    const std::string found_name = "the name " + shown_text(name);
    if (name.empty() || name.size() > kMaxHeaderNameBytes)
        return "expected a header name of 1 to 256 bytes, found " + found_name;
    for (char c : name)
        if (!is_token_char(static_cast<unsigned char>(c)))
            return "expected a header name of letters, digits and !#$%&'*+-.^_`|~, found " + found_name;
    for (std::string_view owned : kClientOwned)
        if (lowered(name) == owned)
            return "expected a header the HTTP client does not write itself, found " + found_name;
    if (value.size() > kMaxHeaderValueBytes)
        return "expected a header text of at most 8192 bytes, found a longer one for " + shown_text(name);
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        // Tab is the only control byte let through, DEL (0x7f) is refused, and bytes from 0x80 up
        // pass, so UTF-8 text is allowed in a value.
        if ((byte < 0x20 && byte != '\t') || byte == 0x7f)
            return "expected a header text without line breaks or control characters, found one in " +
                   shown_text(name);
    }
    return std::nullopt;
}

namespace {

// What a "headers" member too large to read whole is: an array, an object with a header that is no text
// (a nested value counts its own values), or simply too many headers.
std::string oversized_complaint(const args::MemberOutcome& read) {
    // Only the array case comes from member_kind; for an object, the headers read before the bound
    // are in read.partial.
    if (read.member_kind == nlohmann::json::value_t::array)
        return "expected " + std::string(kHeadersExpected) + ", found an array";
    // The first header in read.partial that is not text is named; if every one is text, the object
    // was simply larger than 64 headers.
    for (const auto& [name, text] : read.partial.items())
        if (!text.is_string())
            return "expected a text for the header " + shown_text(name) + ", found " + args::kind_of(&text);
    return "expected " + std::string(kHeadersExpected) + ", found an object of more";
}

[[nodiscard]] Result<std::vector<std::pair<std::string, std::string>>> read_headers(
    const CommandArgs& args, std::string_view command) {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string complaint;
    args::MemberVisitor visitor;
    // The object and one value per header: a longer object is refused before the rest is read.
    visitor.max_values = kMaxRequestHeaders + 1;
    visitor.value = [&](const nlohmann::json& value) {
        // A null "headers" means none and leaves the list empty, just as an absent member does.
        if (value.is_null()) return true;
        if (!value.is_object()) {
            complaint = "expected " + std::string(kHeadersExpected) + ", found " + args::kind_of(&value);
            return false;
        }
        // Arguments read whole before this reader came hand the object over whole, past the bound too.
        if (value.size() > kMaxRequestHeaders) {
            complaint = "expected " + std::string(kHeadersExpected) + ", found an object of more";
            return false;
        }
        for (const auto& [name, text] : value.items()) {
            if (!text.is_string()) {
                complaint =
                    "expected a text for the header " + shown_text(name) + ", found " + args::kind_of(&text);
                return false;
            }
            if (auto why = header_complaint(name, text.get_ref<const std::string&>())) {
                complaint = std::move(*why);
                return false;
            }
            // Headers are appended in the object's key order (nlohmann::json keeps object members
            // sorted by name), not in the order the page wrote them.
            headers.emplace_back(name, text.get<std::string>());
        }
        return true;
    };
    // An array is not headers; its elements are not looked at.
    visitor.element = [&](const nlohmann::json&) {
        complaint = "expected " + std::string(kHeadersExpected) + ", found an array";
        return false;
    };
    auto read = args::read_member(args, "headers", visitor);
    switch (read.read) {
        case args::MemberRead::done:
            // An empty array calls no element callback and so ends done; it is refused here. An
            // absent member has present false and gives an empty list.
            if (read.present && read.member_kind == nlohmann::json::value_t::array)
                return args::invalid(command, "headers", kHeadersExpected, "an array");
            return headers;
        case args::MemberRead::stopped:
            // The callback that stopped the read has already set the complaint.
            break;
        case args::MemberRead::too_large:
            complaint = oversized_complaint(read);
            break;
        case args::MemberRead::not_json:
            // Text that is not JSON is passed on as a plain failure, not as an invalid "headers"
            // argument.
            return fail(read.error);
    }
    return args::invalid_with(command, "headers", complaint);
}

[[nodiscard]] Result<std::optional<std::chrono::milliseconds>> read_timeout(const CommandArgs& args,
                                                                            std::string_view command) {
    std::optional<nlohmann::json> given;
    args::MemberVisitor visitor;
    // A bound of one value lets only a scalar through whole; an array is stopped at its first
    // element.
    visitor.max_values = 1;
    visitor.value = [&](const nlohmann::json& value) {
        given = value;
        return true;
    };
    visitor.element = [&](const nlohmann::json&) { return false; };
    auto read = args::read_member(args, "timeout", visitor);
    if (read.read == args::MemberRead::not_json) return fail(read.error);
    if (!read.present || (given && given->is_null())) return std::optional<std::chrono::milliseconds>{};
    // given stays empty when read_member handed over no whole value (an array, or an object too
    // large to read); member_kind then names what was found.
    if (!given) {
        const nlohmann::json kind(read.member_kind);
        return args::invalid(command, "timeout", kTimeoutExpected, args::kind_of(&kind));
    }
    if (!given->is_number())
        return args::invalid(command, "timeout", kTimeoutExpected, args::kind_of(&*given));
    // Refused: a fractional number such as 1.5, zero, and anything above 86400000. For example,
    // 86400000 (one day) is accepted and 86400001 is refused.
    if (!args::is_whole_number(*given) || given->get<std::uint64_t>() == 0 ||
        given->get<std::uint64_t>() > kMaxRequestTimeoutMs)
        return args::invalid(command, "timeout", kTimeoutExpected, args::shown(*given));
    return std::optional<std::chrono::milliseconds>{std::chrono::milliseconds(given->get<std::uint64_t>())};
}

}  // namespace

// Headers are read first, so when both members are bad, the headers' complaint is the one
// reported.
Result<RequestOptions> read_request_options(const CommandArgs& args, std::string_view command) {
    auto headers = read_headers(args, command);
    if (!headers) return std::unexpected(headers.error());
    auto timeout = read_timeout(args, command);
    if (!timeout) return std::unexpected(timeout.error());
    return RequestOptions{std::move(*headers), *timeout};
}

}  // namespace quelt::updater
