// Arbitrary pattern text through the URL Pattern compiler, then a few tests against fixed addresses and the
// input's own tail.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quelt/url_pattern.hpp"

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
