// Arbitrary page arguments through the bounded member readers, as the framework hands them over: the
// mascot's hit-rectangle reader and the string reader, each from the call's text (stopping early) and from
// the value read whole, which must agree wherever the text is JSON. Input: the arguments' JSON text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quelt/command_args.hpp"
#include "voice/hit_rects.hpp"

namespace {

constexpr std::string_view kPrefix = R"(invalid argument "rects" of command "voice_set_mascot_hit_rects": )";

// Whether the top-level object names any key twice; the two readers then may take different ones.
bool has_duplicate_keys(const nlohmann::json& args, std::string_view text) {
    if (!args.is_object()) return false;
    std::size_t keys = 0;
    struct Counter : nlohmann::json_sax<nlohmann::json> {
        std::size_t* keys;
        int depth = 0;
        bool null() override { return true; }
        bool boolean(bool) override { return true; }
        bool number_integer(std::int64_t) override { return true; }
        bool number_unsigned(std::uint64_t) override { return true; }
        bool number_float(double, const std::string&) override { return true; }
        bool string(std::string&) override { return true; }
        bool binary(binary_t&) override { return true; }
        bool start_object(std::size_t) override { return ++depth, true; }
        bool end_object() override { return --depth, true; }
        bool start_array(std::size_t) override { return ++depth, true; }
        bool end_array() override { return --depth, true; }
        bool key(std::string&) override {
            if (depth == 1) ++*keys;
            return true;
        }
        bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
            return false;
        }
    } counter;
    counter.keys = &keys;
    (void)nlohmann::json::sax_parse(text, &counter);
    return keys != args.size();
}

// How many JSON values `value` holds, counting no further than past `limit`.
std::size_t count_values(const nlohmann::json& value, std::size_t limit) {
    std::size_t count = 1;
    if (!value.is_structured()) return count;
    for (const auto& item : value) {
        if (count > limit) break;
        count += count_values(item, limit - count + 1);
    }
    return count;
}

// Whether the list, or one of its elements, is too large for the text's reader to read whole.
bool holds_oversized(const nlohmann::json& args) {
    constexpr std::size_t bound = 1024;
    if (!args.is_object() || !args.contains("rects")) return false;
    const auto& rects = args["rects"];
    if (!rects.is_array()) return count_values(rects, bound) > bound;
    for (const auto& element : rects)
        if (count_values(element, bound) > bound) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto from_text = quelt::CommandArgs::from_text(std::string(text));
    auto rects = corvel::read_hit_rects_arg(from_text, "voice_set_mascot_hit_rects", "rects");
    auto section = quelt::args::optional_member_string(from_text, "voice_open_main", "section");
    if (rects) {
        // The reader never keeps more than its bound and the one element that stands for the rest.
        if (rects->size() > corvel::kMaxReadHitRects + 1) std::abort();
        if (corvel::hit_rects_acceptable(*rects)) {
            if (rects->size() > corvel::kMaxHitRects) std::abort();
            for (const auto& r : *rects) {
                // An accepted rectangle always holds its own corners.
                if (!corvel::inside_any({r}, r.x, r.y) ||
                    !corvel::inside_any({r}, r.x + r.width, r.y + r.height))
                    std::abort();
            }
        }
        (void)corvel::inside_any(*rects, 0.5, -0.5);
    }

    nlohmann::json whole = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (whole.is_discarded()) return 0;
    // Where the text is JSON, a refusal is always the framework's invalid-argument text.
    if (!rects && !rects.error().message.starts_with(kPrefix)) std::abort();
    if (has_duplicate_keys(whole, text)) return 0;
    quelt::CommandArgs read(whole);
    auto rects_read = corvel::read_hit_rects_arg(read, "voice_set_mascot_hit_rects", "rects");
    auto section_read = quelt::args::optional_member_string(read, "voice_open_main", "section");
    if (static_cast<bool>(section) != static_cast<bool>(section_read)) std::abort();
    if (section && *section != *section_read) std::abort();
    if (!section && section.error().message != section_read.error().message) std::abort();
    // The two readings agree, except where the text's reading met an element too large to read whole, which
    // the whole value hands over as it is.
    if (holds_oversized(whole)) return 0;
    if (static_cast<bool>(rects) != static_cast<bool>(rects_read)) std::abort();
    if (rects && rects->size() != rects_read->size()) std::abort();
    if (!rects && rects.error().message != rects_read.error().message) std::abort();
    return 0;
}
