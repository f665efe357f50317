// Arbitrary pattern text through the URL Pattern compiler, then a few tests against fixed addresses and the
// input's own tail.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quelt/url_pattern.hpp"

// Where this target's memory goes: every input compiles up to eight RE2 programs, hundreds of KB of short-
// lived allocations, and AddressSanitizer keeps freed memory in its quarantine (256 MB by default) to catch
// late uses of it; the allocator keeps what the quarantine hands back for reuse. So the resident size climbs
// by about 100 MB per 1,000 runs until the quarantine is full, and then a few MB per 1,000 runs more as the
// allocator's size classes fill, together with libFuzzer's corpus. Nothing leaks: replaying the same 900
// inputs 40 times over with the quarantine off ends within 10 MB of one pass (about 50 MB), and the compiler
// keeps no cache. A 32 MB quarantine still spans thousands of inputs' worth of frees and bounds the climb;
// ASAN_OPTIONS given at run time override it.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=32"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto nul = input.find('\0');
    auto pattern = quelt::UrlPattern::compile(input.substr(0, nul), std::string_view("http://127.0.0.1:1/"));
    if (!pattern) return 0;
    pattern->test("http://127.0.0.1:4123/#/main");
    pattern->test("quelt://localhost/index.html");
    if (nul != std::string_view::npos) pattern->exec(input.substr(nul + 1));
    return 0;
}
