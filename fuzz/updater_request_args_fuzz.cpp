// Arbitrary page arguments through the reader of the updater's request options, from the call's text (which
// stops early) and from the value read whole. A refusal is the one invalid-argument text; what is accepted
// keeps the documented bounds and passes the header check; both readings agree whenever the text is JSON
// without a repeated key. Input: the arguments' JSON text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "updater/request_options.hpp"

namespace {

using quelt::updater::RequestOptions;

bool names_argument(const quelt::Error& error) {
    for (std::string_view key : {"headers", "timeout"})
        if (error.message.starts_with("invalid argument \"" + std::string(key) + "\" of command \"check\": "))
            return true;
    return false;
}

bool within_bounds(const RequestOptions& options) {
    if (options.headers.size() > quelt::updater::kMaxRequestHeaders) return false;
    for (const auto& [name, value] : options.headers)
        if (quelt::updater::header_complaint(name, value)) return false;
    if (options.timeout &&
        (options.timeout->count() < 1 ||
         static_cast<std::uint64_t>(options.timeout->count()) > quelt::updater::kMaxRequestTimeoutMs))
        return false;
    return true;
}

// Whether an object anywhere in the text names a key twice; the readings may then take different ones.
bool repeats_a_key(std::string_view text) {
    struct Keys : nlohmann::json_sax<nlohmann::json> {
        std::vector<std::set<std::string>> open;
        bool repeated = false;
        bool null() override { return true; }
        bool boolean(bool) override { return true; }
        bool number_integer(std::int64_t) override { return true; }
        bool number_unsigned(std::uint64_t) override { return true; }
        bool number_float(double, const std::string&) override { return true; }
        bool string(std::string&) override { return true; }
        bool binary(binary_t&) override { return true; }
        bool start_object(std::size_t) override { return open.emplace_back(), true; }
        bool end_object() override { return open.pop_back(), true; }
        bool start_array(std::size_t) override { return true; }
        bool end_array() override { return true; }
        bool key(std::string& name) override {
            repeated = repeated || !open.back().insert(name).second;
            return true;
        }
        bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
            return false;
        }
    } keys;
    (void)nlohmann::json::sax_parse(text, &keys);
    return keys.repeated;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    auto from_text = quelt::updater::read_request_options(quelt::CommandArgs::from_text(text), "check");
    if (from_text && !within_bounds(*from_text)) std::abort();
    nlohmann::json args = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (args.is_discarded()) return 0;
    if (!from_text && !names_argument(from_text.error())) std::abort();
    auto from_value = quelt::updater::read_request_options(quelt::CommandArgs(args), "check");
    if (from_value && !within_bounds(*from_value)) std::abort();
    if (!from_value && !names_argument(from_value.error())) std::abort();
    // A repeated key is kept once in the value, first or last: the two readings may differ there.
    if (!repeats_a_key(text) && from_text.has_value() != from_value.has_value()) std::abort();
    return 0;
}
