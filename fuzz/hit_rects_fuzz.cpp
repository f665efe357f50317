// Arbitrary page arguments through the mascot's hit-rectangle reader and its checks, as the framework hands
// them over: JSON text parsed into the arguments object. Input: the arguments' JSON text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "voice/hit_rects.hpp"
#include "voice/voice_command_args.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    nlohmann::json args = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (args.is_discarded()) return 0;
    auto rects = corvel::read_hit_rects_arg(args, "voice_set_mascot_hit_rects", "rects");
    if (!rects) {
        if (rects.error().message.rfind("invalid argument `rects` of command `voice_set_mascot_hit_rects`: ",
                                        0) != 0)
            std::abort();
        return 0;
    }
    if (corvel::hit_rects_acceptable(*rects)) {
        if (rects->size() > corvel::kMaxHitRects) std::abort();
        for (const auto& r : *rects) {
            // An accepted rectangle always holds its own corners.
            if (!corvel::inside_any({r}, r.x, r.y) || !corvel::inside_any({r}, r.x + r.width, r.y + r.height))
                std::abort();
        }
    }
    (void)corvel::inside_any(*rects, 0.5, -0.5);
    return 0;
}
