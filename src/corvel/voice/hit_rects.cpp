#include "voice/hit_rects.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "quelt/command_args.hpp"

namespace corvel {

namespace {

using Complaint = std::unexpected<std::string>;

// How the reader names a value it did not expect.
std::string unexpected_value(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
            return "integer `" + value.dump() + "`";
        case nlohmann::json::value_t::number_float:
            return "floating point `" + shortest_decimal(value.get<double>()) + "`";
        case nlohmann::json::value_t::string:
            return "string " + value.dump();
        case nlohmann::json::value_t::array:
            return "sequence";
        case nlohmann::json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

Complaint invalid_type(const nlohmann::json& value, std::string_view expected) {
    return Complaint("invalid type: " + unexpected_value(value) + ", expected " + std::string(expected));
}

Complaint invalid_length(std::size_t length, std::string_view expected) {
    return Complaint("invalid length " + std::to_string(length) + ", expected " + std::string(expected));
}

// Stands for the rest of a list cut at its bound: never acceptable, so the command answers such a list as it
// answers any list over four rectangles.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr HitRect kUnreadRect{kNaN, kNaN, kNaN, kNaN};

// The most JSON values one rectangle, or a value in place of the list, may hold before it is refused unread.
constexpr std::size_t kMaxRectValues = 1024;

constexpr std::array<const char*, 4> kFields = {"x", "y", "width", "height"};

std::expected<double, std::string> number(const nlohmann::json& value) {
    if (!value.is_number()) return invalid_type(value, "f64");
    return value.get<double>();
}

std::expected<HitRect, std::string> from_numbers(const std::array<const nlohmann::json*, 4>& fields) {
    std::array<double, 4> values{};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        auto read = number(*fields[i]);
        if (!read) return Complaint(read.error());
        values[i] = *read;
    }
    return HitRect{values[0], values[1], values[2], values[3]};
}

std::expected<HitRect, std::string> parse_hit_rect(const nlohmann::json& element) {
    if (element.is_array()) {
        // Element by element, as a sequence reader goes: a wrong type before the end is told first.
        std::array<double, 4> values{};
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i >= element.size()) return invalid_length(element.size(), "struct HitRect with 4 elements");
            auto read = number(element[i]);
            if (!read) return Complaint(read.error());
            values[i] = *read;
        }
        if (element.size() > values.size()) return invalid_length(element.size(), "fewer elements in array");
        return HitRect{values[0], values[1], values[2], values[3]};
    }
    if (element.is_object()) {
        // Present fields are read first, so a wrong type is told before a missing field.
        for (const char* field : kFields) {
            auto it = element.find(field);
            if (it != element.end() && !it->is_number()) return invalid_type(*it, "f64");
        }
        std::array<const nlohmann::json*, 4> fields{};
        for (std::size_t i = 0; i < kFields.size(); ++i) {
            auto it = element.find(kFields[i]);
            if (it == element.end()) return Complaint(std::string("missing field `") + kFields[i] + "`");
            fields[i] = &*it;
        }
        return from_numbers(fields);
    }
    return invalid_type(element, "struct HitRect");
}

bool finite_with_area(const HitRect& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height) &&
           r.width > 0 && r.height > 0;
}

// An element or a value too large to read whole. A wrong type within the part read is told as it would be
// of the whole; a length or a missing field would not be true of the whole, so the bound is told instead.
std::string oversized_complaint(const quelt::args::MemberOutcome& read) {
    if (!read.in_element) return invalid_type(nlohmann::json(read.kind), "a sequence").error();
    auto rect = parse_hit_rect(read.partial);
    if (!rect && rect.error().starts_with("invalid type")) return rect.error();
    return "invalid length, expected struct HitRect, found an element of more than " +
           std::to_string(kMaxRectValues) + " values";
}

}  // namespace

std::expected<std::vector<HitRect>, std::string> parse_hit_rects(const nlohmann::json& rects) {
    if (rects.is_null()) return std::vector<HitRect>{};
    if (!rects.is_array()) return invalid_type(rects, "a sequence");
    std::vector<HitRect> out;
    out.reserve(std::min<std::size_t>(rects.size(), kMaxHitRects + 1));
    for (const auto& element : rects) {
        auto rect = parse_hit_rect(element);
        if (!rect) return Complaint(rect.error());
        out.push_back(*rect);
    }
    return out;
}

quelt::Result<std::vector<HitRect>> read_hit_rects_arg(const quelt::CommandArgs& args,
                                                       std::string_view command, std::string_view key) {
    std::vector<HitRect> out;
    std::string complaint;
    quelt::args::MemberVisitor visitor;
    visitor.max_values = kMaxRectValues;
    visitor.value = [&](const nlohmann::json& value) {
        auto rects = parse_hit_rects(value);
        if (!rects) complaint = rects.error();
        return static_cast<bool>(rects);
    };
    visitor.element = [&](const nlohmann::json& element) {
        if (out.size() == kMaxReadHitRects) {
            out.push_back(kUnreadRect);
            return false;
        }
        auto rect = parse_hit_rect(element);
        if (!rect) {
            complaint = rect.error();
            return false;
        }
        out.push_back(*rect);
        return true;
    };
    auto read = quelt::args::read_member(args, key, visitor);
    switch (read.read) {
        case quelt::args::MemberRead::done:
            return out;
        case quelt::args::MemberRead::stopped:
            if (complaint.empty()) return out;  // cut at the bound
            break;
        case quelt::args::MemberRead::too_large:
            complaint = oversized_complaint(read);
            break;
        case quelt::args::MemberRead::not_json:
            return quelt::fail(read.error);
    }
    return quelt::args::invalid_with(command, key, complaint);
}

bool hit_rects_acceptable(const std::vector<HitRect>& rects) {
    if (rects.size() > kMaxHitRects) return false;
    for (const auto& rect : rects)
        if (!finite_with_area(rect)) return false;
    return true;
}

bool inside_any(const std::vector<HitRect>& rects, double x, double y) {
    for (const auto& r : rects)
        if (r.x <= x && x <= r.x + r.width && r.y <= y && y <= r.y + r.height) return true;
    return false;
}

double usable_scale(double scale) { return std::isfinite(scale) && scale > 0 ? scale : 1.0; }

std::string shortest_decimal(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // Fixed notation at the shortest precision that reads back the same value: 2.0 is "2", 1e-7 "0.0000001".
    std::array<char, 400> buffer{};
    auto [end, error] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    if (error != std::errc{}) return std::to_string(value);
    return std::string(buffer.data(), end);
}

std::string mascot_hit_trace_line(double cursor_x, double cursor_y, quelt::PhysicalPosition origin,
                                  double scale, bool inside) {
    char cursor[128];
    std::snprintf(cursor, sizeof cursor, "%.0f,%.0f", cursor_x, cursor_y);
    return std::string("[voice] mascot hit: cursor=(") + cursor + ") origin=(" + std::to_string(origin.x) +
           "," + std::to_string(origin.y) + ") scale=" + shortest_decimal(scale) +
           " inside=" + (inside ? "true" : "false") + "\n";
}

}  // namespace corvel
