/*
 * Tests LineSplitter, which turns bytes fed in arbitrary chunks into a batch of lines and caps
 * each line at a maximum, either by splitting it into pieces or by dropping it and counting the
 * drop. The split helper feeds every chunk into one batch, calls finish for a last line that has
 * no newline, then unpacks the batch with for_each_child_line. Each input is run at several chunk
 * sizes, so a result that depended on where a read happened to end would fail.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process/child_process_lines.hpp"
#include "quelt/child_process.hpp"

namespace quelt {
namespace {

// dropped adds up the counts that feed and finish return.
struct Split {
    std::vector<std::string> lines;
    std::size_t dropped = 0;
};

// Feeds `input` in chunks of `chunk` bytes and returns every line, the end of stream included.
Split split(const std::string& input, std::size_t chunk, std::size_t max = 1 << 20,
            LongLines mode = LongLines::split) {
    // The default cap of 1 << 20 = 1048576 bytes is above every line in the first test, so no cap
    // applies there.
    LineSplitter splitter(max, mode);
    Split result;
    std::string batch;
    for (std::size_t at = 0; at < input.size(); at += chunk) {
        result.dropped += splitter.feed(std::string_view(input).substr(at, chunk), batch);
    }
    // Without this call an input such as "a", which has no newline, would give no lines.
    result.dropped += splitter.finish(batch);
    for_each_child_line(batch, [&](std::string_view line) { result.lines.emplace_back(line); });
    return result;
}

TEST(LineSplitter, SameLinesWhateverTheChunking) {
    struct Case {
        std::string input;
        std::vector<std::string> lines;
    };
    // The NUL case shows that the batch keeps embedded NUL bytes, since "nul\0byte" comes back
    // with all 8 bytes.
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
        for (std::size_t chunk :
             {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{65536}}) {
            SCOPED_TRACE(::testing::Message() << "chunk " << chunk << " input size " << c.input.size());
            EXPECT_EQ(split(c.input, chunk).lines, c.lines);
        }
    }
}

TEST(LineSplitter, CapsLinesBySplittingOrDropping) {
    struct Case {
        std::string input;
        LongLines mode;
        std::vector<std::string> lines;
        std::size_t dropped;
    };
    // With a cap of 4, a 10-byte line splits into abcd, efgh and ij, and an 8-byte line into
    // exactly two pieces with no empty third. In drop mode each over-long line counts once however
    // long it is. That includes the unterminated "yyyyy", which finish drops, making 2.
    const Case cases[] = {
        {"abcd\n", LongLines::split, {"abcd"}, 0},  // exactly the cap: one line
        {"abcdefghij\nk\n", LongLines::split, {"abcd", "efgh", "ij", "k"}, 0},
        {"abcdefgh\n", LongLines::split, {"abcd", "efgh"}, 0},
        {"abcdefghij", LongLines::split, {"abcd", "efgh", "ij"}, 0},  // no final line feed
        {"abcd\n", LongLines::drop, {"abcd"}, 0},
        {"abcde\nok\n", LongLines::drop, {"ok"}, 1},
        {"abcdefghijklmnop\nx\nyyyyy", LongLines::drop, {"x"}, 2},
        {"\n\n", LongLines::drop, {"", ""}, 0},
    };
    for (const auto& c : cases) {
        for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{5}, std::size_t{64}}) {
            SCOPED_TRACE(::testing::Message() << "chunk " << chunk << " input " << c.input);
            auto got = split(c.input, chunk, 4, c.mode);
            EXPECT_EQ(got.lines, c.lines);
            EXPECT_EQ(got.dropped, c.dropped);
        }
    }
}

}  // namespace
}  // namespace quelt
