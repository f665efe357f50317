/*
 * Checks that LineSplitter yields the same lines however its input is cut into chunks. The split
 * helper feeds fixed-size slices and then calls finish, which gives out a last line that has no
 * newline.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quelt/child_process_lines.hpp"

namespace quelt {
namespace {

// Feeds `input` in chunks of `chunk` bytes and returns every line, the end of stream included.
std::vector<std::string> split(const std::string& input, std::size_t chunk) {
    LineSplitter splitter;
    std::vector<std::string> lines;
    auto emit = [&](std::string_view line) { lines.emplace_back(line); };
    // The last slice may be shorter than `chunk`, because substr clamps to the end of the input.
    for (std::size_t at = 0; at < input.size(); at += chunk) {
        splitter.feed(std::string_view(input).substr(at, chunk), emit);
    }
    splitter.finish(emit);
    return lines;
}

TEST(LineSplitter, SameLinesWhateverTheChunking) {
    struct Case {
        std::string input;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"\n", {""}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\nb", {"a", "b"}},
        {"\n\n", {"", ""}},
        {"one\r\ntwo\r\n", {"one\r", "two\r"}},
        {std::string("nul\0byte\n", 9), {std::string("nul\0byte", 8)}},
        {"long " + std::string(100000, 'z') + "\nshort\n", {"long " + std::string(100000, 'z'), "short"}},
    };
    for (const auto& c : cases) {
        // Chunk sizes 1, 2, 3 and 7 cut "\r\n" and the 100000-byte line at many points, while
        // 65536 still splits that long line across two feeds.
        for (std::size_t chunk :
             {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{65536}}) {
            SCOPED_TRACE(::testing::Message() << "chunk " << chunk << " input size " << c.input.size());
            EXPECT_EQ(split(c.input, chunk), c.lines);
        }
    }
}

}  // namespace
}  // namespace quelt
