/*
 * Tests the hit-rectangle reader, the rectangle check, the point-in-rectangle test, the scale
 * guard and the trace-line formatter. Most reading cases go through read, which parses the same
 * argument text two ways, once streamed from text and once from an already parsed JSON value, and
 * expects both to agree before it returns the text form. Reading only gives the list its shape.
 * hit_rects_acceptable is a separate step that checks the count, finiteness and positive size, so
 * several tests read a list and then call it to show that a cut or underflowed list is still
 * refused.
 */
#include "voice/hit_rects.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using corvel::HitRect;
using nlohmann::json;

// NaN and infinity cannot be written in JSON, so the validation and inside tests build rectangles
// and points from these constants directly.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Compares with == field by field, so a NaN field would make two rectangles unequal; every call
// here compares finite rectangles.
bool same(const HitRect& a, const HitRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// The reader, given the page's arguments as text the way the framework receives them. Reading the text
// member by member and reading the value the framework has already read give the same answer.
[[nodiscard]] quelt::Result<std::vector<HitRect>> read(const std::string& args) {
    auto from_text = corvel::read_hit_rects_arg(quelt::CommandArgs::from_text(args),
                                                "voice_set_mascot_hit_rects", "rects");
    auto from_value = corvel::read_hit_rects_arg(quelt::CommandArgs(json::parse(args)),
                                                 "voice_set_mascot_hit_rects", "rects");
    // Only the two outcomes are compared, plus the sizes on success or the messages on failure;
    // the rectangles' values are checked by each test on the returned text form alone.
    EXPECT_EQ(static_cast<bool>(from_text), static_cast<bool>(from_value)) << args;
    if (from_text && from_value) {
        EXPECT_EQ(from_text->size(), from_value->size()) << args;
    } else if (!from_text && !from_value) {
        EXPECT_EQ(from_text.error().message, from_value.error().message) << args;
    }
    return from_text;
}

// The four spellings are: an array in x, y, width, height order; an object with named fields; the
// same object with keys reordered and unknown keys, one of them null, which are ignored; and float
// or exponent forms such as 1.28e2 = 128.
TEST(HitRectReader, BothFormsGiveTheSameRectangle) {
    const HitRect expected{0, 0, 128, 150};
    for (const char* args :
         {R"({"rects":[[0,0,128,150]]})", R"({"rects":[{"x":0,"y":0,"width":128,"height":150}]})",
          R"({"rects":[{"height":150,"width":128,"y":0,"x":0,"z":"ignored","w":null}]})",
          R"({"rects":[[0.0,0e0,1.28e2,150]]})"}) {
        auto rects = read(args);
        ASSERT_TRUE(rects) << args << ": " << rects.error().message;
        ASSERT_EQ(rects->size(), 1u) << args;
        EXPECT_TRUE(same(rects->front(), expected)) << args;
    }
}

// Each of these reads successfully as an empty list rather than as an error: no rects key, a null
// rects, or arguments that are not an object at all.
TEST(HitRectReader, AbsentNullAndNonObjectArgumentsGiveTheEmptyList) {
    for (const char* args :
         {R"({})", R"({"rects":null})", R"([1,2])", R"("text")", R"(null)", R"({"other":5})"}) {
        auto rects = read(args);
        ASSERT_TRUE(rects) << args;
        EXPECT_TRUE(rects->empty()) << args;
    }
}

// Values are read as doubles with no range check at this step: 18446744073709551615, the largest
// 64-bit unsigned integer, becomes that double, and 1e300 is kept. The object-form rectangle comes
// out first and the array-form one second, in input order.
TEST(HitRectReader, KeepsOrderAndTakesLargeAndNegativeNumbers) {
    auto rects =
        read(R"({"rects":[{"x":-10,"y":-5,"width":40,"height":30},[1e300,2,18446744073709551615,4]]})");
    ASSERT_TRUE(rects);
    ASSERT_EQ(rects->size(), 2u);
    EXPECT_TRUE(same((*rects)[0], HitRect{-10, -5, 40, 30}));
    EXPECT_TRUE(same((*rects)[1], HitRect{1e300, 2, 18446744073709551615.0, 4}));
}

// Arrays shorter than four report the need for 4 elements. Longer ones fail at the fifth value
// with "expected fewer elements", even when that value is a string as in [0,0,1,1,"x"]. Within an
// element, the first bad value or missing field is reported, and one bad rectangle after a good
// one fails the whole read.
TEST(HitRectReader, MalformedListsGetTheReadersComplaint) {
    const std::string prefix = R"(invalid argument "rects" of command "voice_set_mascot_hit_rects": )";
    struct Case {
        const char* args;
        const char* complaint;
    };
    const std::vector<Case> cases = {
        {R"({"rects":[null]})", "invalid type: null, expected struct HitRect"},
        {R"({"rects":[true]})", "invalid type: boolean `true`, expected struct HitRect"},
        {R"({"rects":[5]})", "invalid type: integer `5`, expected struct HitRect"},
        {R"({"rects":[-5]})", "invalid type: integer `-5`, expected struct HitRect"},
        {R"({"rects":[2.5]})", "invalid type: floating point `2.5`, expected struct HitRect"},
        {R"({"rects":["r"]})", "invalid type: string \"r\", expected struct HitRect"},
        {R"({"rects":[[0,0,128]]})", "invalid length 3, expected struct HitRect with 4 elements"},
        {R"({"rects":[[]]})", "invalid length 0, expected struct HitRect with 4 elements"},
        {R"({"rects":[[0,0,128,150,1]]})", "invalid length 5, expected fewer elements in array"},
        {R"({"rects":[["0",0]]})", "invalid type: string \"0\", expected f64"},
        {R"({"rects":[[0,0,1,1,"x"]]})", "invalid length 5, expected fewer elements in array"},
        {R"({"rects":[{"x":0,"y":0,"width":128}]})", "missing field `height`"},
        {R"({"rects":[{}]})", "missing field `x`"},
        {R"({"rects":[{"x":0,"height":1}]})", "missing field `y`"},
        {R"({"rects":[{"y":"1"}]})", "invalid type: string \"1\", expected f64"},
        {R"({"rects":[{"x":0,"y":0,"width":null,"height":1}]})", "invalid type: null, expected f64"},
        {R"({"rects":[{"x":0,"y":0,"width":[1],"height":1}]})", "invalid type: sequence, expected f64"},
        {R"({"rects":[{"x":0,"y":0,"width":1,"height":{}}]})", "invalid type: map, expected f64"},
        {R"({"rects":[[0,0,1,1],[0,0,1]]})", "invalid length 3, expected struct HitRect with 4 elements"},
        {R"({"rects":{"x":0}})", "invalid type: map, expected a sequence"},
        {R"({"rects":"[[0,0,1,1]]"})", "invalid type: string \"[[0,0,1,1]]\", expected a sequence"},
        {R"({"rects":7})", "invalid type: integer `7`, expected a sequence"},
        {R"({"rects":false})", "invalid type: boolean `false`, expected a sequence"},
    };
    for (const auto& c : cases) {
        auto rects = read(c.args);
        ASSERT_FALSE(rects) << c.args;
        EXPECT_EQ(rects.error().message, prefix + c.complaint) << c.args;
    }
}

// A list is acceptable with zero to four rectangles, each with all fields finite and width and
// height above zero; positions may be negative. -0.0 equals 0, so it is refused as a zero height.
// denorm_min and 1e308 pass because they are positive and finite. The last case shows that one bad
// rectangle refuses the whole list.
TEST(HitRectValidation, CountFinitenessAndPositiveSize) {
    struct Case {
        std::vector<HitRect> rects;
        bool acceptable;
    };
    const HitRect ok{0, 0, 10, 10};
    const std::vector<Case> cases = {
        {{}, true},
        {{ok, ok, ok, ok}, true},
        {{ok, ok, ok, ok, ok}, false},
        {{{-10, -5, 40, 30}}, true},
        {{{0, 0, 0, 10}}, false},
        {{{0, 0, 10, 0}}, false},
        {{{0, 0, -1, 10}}, false},
        {{{0, 0, 10, -0.0}}, false},
        {{{0, 0, std::numeric_limits<double>::denorm_min(), 1e308}}, true},
        {{{kNaN, 0, 1, 1}}, false},
        {{{0, kNaN, 1, 1}}, false},
        {{{0, 0, kNaN, 1}}, false},
        {{{0, 0, 1, kNaN}}, false},
        {{{kInf, 0, 1, 1}}, false},
        {{{0, -kInf, 1, 1}}, false},
        {{{0, 0, kInf, 1}}, false},
        {{{0, 0, 1, kInf}}, false},
        {{ok, {0, 0, 1, kNaN}}, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(corvel::hit_rects_acceptable(cases[i].rects), cases[i].acceptable) << "case " << i;
}

// The test shows the read bound is above four, because a list of exactly kMaxReadHitRects elements
// reads whole but is not acceptable.
TEST(HitRectBadInput, ListsPastTheBoundAreRefusedWithoutReadingTheRest) {
    // Builds the opening of a rects array with count copies of [0,0,1,1] and appends tail
    // unchanged, so the tail decides whether the text is closed, malformed or huge.
    auto list = [](std::size_t count, const std::string& tail) {
        std::string args = R"({"rects":[)";
        for (std::size_t i = 0; i < count; ++i) args += (i ? ",[0,0,1,1]" : "[0,0,1,1]");
        return args + tail;
    };
    // At the bound the list is read whole; five or more reach the command, which refuses them itself.
    auto at_bound = read(list(corvel::kMaxReadHitRects, "]}"));
    ASSERT_TRUE(at_bound);
    EXPECT_EQ(at_bound->size(), corvel::kMaxReadHitRects);
    EXPECT_FALSE(corvel::hit_rects_acceptable(*at_bound));
    // One past it, the reading stops at that element: what follows is never looked at, not even whether it
    // is JSON at all. The list comes out cut, and never acceptable, so the command answers it as it answers
    // any list over four.
    for (const std::string& tail :
         {std::string("]}"), std::string(",[0,0,1,1]]}"), std::string(",{not json"), std::string(200000, '['),
          std::string(",\"") + std::string(1 << 20, 'x'), std::string(",[0,0]]}")}) {
        // Called directly rather than through read, because several tails are not valid JSON and
        // json::parse would throw on them.
        auto past = corvel::read_hit_rects_arg(
            quelt::CommandArgs::from_text(list(corvel::kMaxReadHitRects + 1, tail)),
            "voice_set_mascot_hit_rects", "rects");
        ASSERT_TRUE(past) << tail.substr(0, 20);
        // The count is kMaxReadHitRects + 1 for every tail, including 200000 '[' or an
        // unterminated string of a million characters.
        EXPECT_EQ(past->size(), corvel::kMaxReadHitRects + 1);
        EXPECT_FALSE(corvel::hit_rects_acceptable(*past));
    }
    // Read from a value that was read whole the answer is the same.
    auto long_list = read(list(200000, "]}"));
    ASSERT_TRUE(long_list);
    EXPECT_EQ(long_list->size(), corvel::kMaxReadHitRects + 1);
    EXPECT_FALSE(corvel::hit_rects_acceptable(*long_list));
}

// A single element of 5004 numbers is refused with an error naming a per-element limit of 1024
// values, before the malformed ",{bad" after it is reached. Only the text form is used, since the
// input is not valid JSON.
TEST(HitRectBadInput, OneHugeElementIsRefusedAtItsBound) {
    std::string numbers = "[0,0,1,1";
    for (int i = 0; i < 5000; ++i) numbers += ",1";
    auto from_text =
        corvel::read_hit_rects_arg(quelt::CommandArgs::from_text(R"({"rects":[)" + numbers + ",{bad"),
                                   "voice_set_mascot_hit_rects", "rects");
    ASSERT_FALSE(from_text);
    EXPECT_NE(from_text.error().message.find("found an element of more than 1024 values"), std::string::npos);
    // A list in place of an object key keeps its own complaint, told from the part read.
    std::string wrong = R"({"rects":{)";
    for (int i = 0; i < 5000; ++i) wrong += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":1";
    // This text is valid JSON, so read also checks that both forms give the same message for the
    // 5000-key object.
    auto map = read(wrong + "}}");
    ASSERT_FALSE(map);
    EXPECT_NE(map.error().message.find("invalid type: map, expected a sequence"), std::string::npos);
}

// The first element is 20000 nested brackets; the first value inside it is already an array, so
// the read fails at that value.
TEST(HitRectBadInput, DeepNestingIsOneWrongElement) {
    const int depth = 20000;
    std::string nested(depth, '[');
    nested += std::string(depth, ']');
    auto rects = read(R"({"rects":[)" + nested + "]}");
    ASSERT_FALSE(rects);
    // Read element by element: the first element is itself a sequence, which is not a number.
    EXPECT_NE(rects.error().message.find("invalid type: sequence, expected f64"), std::string::npos);
    // The same depth built from objects: the first element's x is itself an object, so it is
    // reported as a map where a number was expected.
    std::string objects;
    for (int i = 0; i < depth; ++i) objects += R"({"x":)";
    objects += "0" + std::string(depth, '}');
    rects = read(R"({"rects":[)" + objects + "]}");
    ASSERT_FALSE(rects);
    EXPECT_NE(rects.error().message.find("invalid type: map, expected f64"), std::string::npos);
}

TEST(HitRectBadInput, NonFiniteSpellingsNeverReachTheReader) {
    // JSON has no NaN or infinity; every spelling a lenient parser might take is refused while parsing, and
    // numbers beyond a double's range are refused there too. A page's own NaN arrives as null.
    for (const char* number : {"NaN", "nan", "-NaN", "Infinity", "-Infinity", "+Infinity", "inf", "-inf",
                               "infinity", "1e400", "-1e400", "1e309", "0x10", "+1", ".5", "1.", "01"}) {
        const std::string args = std::string(R"({"rects":[[0,0,)") + number + ",1]]}";
        // With allow_exceptions false, parse returns a discarded value instead of throwing, and
        // that is how each spelling is shown to be refused.
        EXPECT_TRUE(json::parse(args, nullptr, /*allow_exceptions=*/false).is_discarded()) << number;
    }
    auto from_page = read(R"({"rects":[[0,0,null,1]]})");
    ASSERT_FALSE(from_page);
    EXPECT_NE(from_page.error().message.find("invalid type: null, expected f64"), std::string::npos);
    // Tiny numbers underflow to zero and are then refused as a zero width.
    auto tiny = read(R"({"rects":[[0,0,1e-400,1]]})");
    ASSERT_TRUE(tiny);
    EXPECT_FALSE(corvel::hit_rects_acceptable(*tiny));
    // Non-finite values that get into the list some other way are refused by the check.
    EXPECT_FALSE(corvel::hit_rects_acceptable({{0, 0, kInf, 1}}));
}

// Each rectangle is closed, so a point on an edge counts: (40, 60) = (10 + 30, 20 + 40) is inside,
// while 9.999 and 40.001 are not. A point matches if it lies in any rectangle, so (-5, -5) hits
// the far corner of the second one. NaN and infinite coordinates fall outside every rectangle.
TEST(HitRectInside, EdgesCountAndNaNIsOutside) {
    const std::vector<HitRect> rects = {{10, 20, 30, 40}, {-10, -10, 5, 5}};
    struct Case {
        double x, y;
        bool inside;
    };
    const std::vector<Case> cases = {
        {10, 20, true},    {40, 60, true},     {40, 20, true},        {10, 60, true},
        {25, 40, true},    {9.999, 30, false}, {40.001, 30, false},   {25, 60.001, false},
        {-10, -10, true},  {-5, -5, true},     {-4.9, -5, false},     {kNaN, 30, false},
        {25, kNaN, false}, {kInf, 30, false},  {-kInf, -kInf, false},
    };
    for (const auto& c : cases) EXPECT_EQ(corvel::inside_any(rects, c.x, c.y), c.inside) << c.x << "," << c.y;
    EXPECT_FALSE(corvel::inside_any({}, 0, 0));
}

TEST(HitRectInside, ScaleDividesTheOffsetFromTheOrigin) {
    // A cursor at physical (1520, 88) over a mascot whose content starts at (1480, 40), at scale 2.
    const double s = corvel::usable_scale(2.0);
    EXPECT_EQ((1520.0 - 1480.0) / s, 20.0);
    EXPECT_EQ((88.0 - 40.0) / s, 24.0);
    // Zero, negative, NaN and infinite scales all become 1.0, so the offset is never divided by an
    // unusable value; positive finite values such as 2.0 and 1e-300 pass unchanged.
    for (double bad : {0.0, -1.0, -0.0, kNaN, kInf, -kInf}) EXPECT_EQ(corvel::usable_scale(bad), 1.0) << bad;
    EXPECT_EQ(corvel::usable_scale(1e-300), 1e-300);
}

// Cursor and origin are printed as whole numbers rounded to nearest (10.4 gives 10, 10.6 gives
// 11), the scale in shortest form, then the flag, then a newline. A scale of 0 is printed as
// given.
TEST(MascotTraceLine, ByteForByte) {
    EXPECT_EQ(corvel::mascot_hit_trace_line(1520, 88, {1480, 40}, 2.0, false),
              "[voice] mascot hit: cursor=(1520,88) origin=(1480,40) scale=2 inside=false\n");
    EXPECT_EQ(corvel::mascot_hit_trace_line(-3, 0, {-1280, -7}, 1.5, true),
              "[voice] mascot hit: cursor=(-3,0) origin=(-1280,-7) scale=1.5 inside=true\n");
    EXPECT_EQ(corvel::mascot_hit_trace_line(10.4, 10.6, {0, 0}, 1.0, true),
              "[voice] mascot hit: cursor=(10,11) origin=(0,0) scale=1 inside=true\n");
    EXPECT_EQ(corvel::mascot_hit_trace_line(0, 0, {0, 0}, 0.0, true),
              "[voice] mascot hit: cursor=(0,0) origin=(0,0) scale=0 inside=true\n");
}

// Each value is written with the fewest digits that read back to the same double and with no
// exponent, even for 1e-7 and 1e21. NaN prints as NaN and infinities as inf and -inf.
// 2.0000000000000004 keeps all its digits because it is the next double after 2.
TEST(MascotTraceLine, ScaleInShortestForm) {
    struct Case {
        double value;
        const char* text;
    };
    const std::vector<Case> cases = {
        {2.0, "2"},
        {1.0, "1"},
        {1.25, "1.25"},
        {0.1, "0.1"},
        {-1.0, "-1"},
        {1e-7, "0.0000001"},
        {1e21, "1000000000000000000000"},
        {kNaN, "NaN"},
        {kInf, "inf"},
        {-kInf, "-inf"},
        {2.0000000000000004, "2.0000000000000004"},
    };
    for (const auto& c : cases) EXPECT_EQ(corvel::shortest_decimal(c.value), c.text);
}

}  // namespace
