#pragma once
// The mascot's hit rectangles: reading them from a page's JSON, checking them, testing a point against them,
// and the trace line written when click-through switches. Pure; any thread.
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quelt/command.hpp"
#include "quelt/error.hpp"
#include "quelt/geometry.hpp"
#include "voice/voice_state.hpp"

namespace corvel {

inline constexpr std::size_t kMaxHitRects = 4;

// `rects` as the page sent it: an array whose elements are {"x","y","width","height"} objects (other keys
// ignored) or arrays of exactly four numbers; null is the empty list. Otherwise the reader's complaint, e.g.
// "invalid length 3, expected struct HitRect with 4 elements" or "missing field `width`".
std::expected<std::vector<HitRect>, std::string> parse_hit_rects(const nlohmann::json& rects);

// The most rectangles read of a call's list. A longer list is cut at its next element, unread, which stands
// in the list as a rectangle that is never acceptable: the command then answers it as it answers any list
// over four, without the rest being read. Above four, so that a short list over four is read whole.
inline constexpr std::size_t kMaxReadHitRects = 64;

// The argument `key` of `command` read with parse_hit_rects, element by element from the call's text, up
// to kMaxReadHitRects (see above) or an element that is no rectangle, where the reading ends. Null, an
// absent key or arguments that are not an object give the empty list. A list that fits neither form refuses
// the call with the framework's invalid-argument text and the reader's complaint.
[[nodiscard]] quelt::Result<std::vector<HitRect>> read_hit_rects_arg(const quelt::CommandArgs& args,
                                                                     std::string_view command,
                                                                     std::string_view key);

// At most four rectangles, each with finite fields and a width and height above 0 (NaN fails every test).
bool hit_rects_acceptable(const std::vector<HitRect>& rects);

// True when some rectangle holds the point, edges included; a NaN coordinate is outside.
bool inside_any(const std::vector<HitRect>& rects, double x, double y);

// The scale factor to divide by: a finite value above 0, else 1.
double usable_scale(double scale);

// A double in its shortest decimal form without an exponent: 2.0 gives "2", 1.5 "1.5"; "NaN", "inf", "-inf".
std::string shortest_decimal(double value);

// "[voice] mascot hit: cursor=(1520,88) origin=(1480,40) scale=2 inside=false" and a line feed, with the
// scale as the platform reported it.
std::string mascot_hit_trace_line(double cursor_x, double cursor_y, quelt::PhysicalPosition origin,
                                  double scale, bool inside);

}  // namespace corvel
