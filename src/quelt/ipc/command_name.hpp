#pragma once
// The command name a page's call carries, as the engine's JSON serialiser wrote it. Pure; any thread.
#include <optional>
#include <string>
#include <string_view>

namespace quelt::detail {

namespace command_name_parts {

inline std::optional<unsigned> hex_unit(std::string_view digits) {
    unsigned unit = 0;
    for (char c : digits) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        unit = unit * 16 + digit;
    }
    return unit;
}

// `unit` is a code point of the Basic Multilingual Plane outside the surrogates.
inline void append_utf8(std::string& out, unsigned unit) {
    if (unit < 0x80) {
        out += static_cast<char>(unit);
    } else if (unit < 0x800) {
        out += static_cast<char>(0xC0 | (unit >> 6));
        out += static_cast<char>(0x80 | (unit & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (unit >> 12));
        out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (unit & 0x3F));
    }
}

// Whether `run`, text between escapes, is as a JSON string holds it: no bare quote (it would end the
// string) and no control character (always escaped).
inline bool plain_run(std::string_view run) {
    for (char c : run)
        if (c == '"' || static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

}  // namespace command_name_parts

// The name held by `json`, a string as the engine's own JSON serialiser writes it ("\u0000" for NUL,
// "\udXXX" for a lone surrogate, other escapes as usual, everything else as UTF-8), or nothing when the
// name is not whole: with a NUL or a lone surrogate its conversion to UTF-8 would stop there, leaving a
// shorter name that may be granted. Read from the one serialisation, so the name is converted once.
inline std::optional<std::string> whole_name_from_json(std::string_view json) {
    using namespace command_name_parts;
    if (json.size() < 2 || json.front() != '"' || json.back() != '"') return std::nullopt;
    json = json.substr(1, json.size() - 2);
    std::string name;
    name.reserve(json.size());
    while (!json.empty()) {
        const std::size_t plain = json.find('\\');
        if (!plain_run(json.substr(0, plain))) return std::nullopt;
        name.append(json.substr(0, plain));
        if (plain == std::string_view::npos) break;
        json.remove_prefix(plain);
        if (json.size() < 2) return std::nullopt;
        const char escape = json[1];
        json.remove_prefix(2);
        switch (escape) {
            case '"':
            case '\\':
            case '/':
                name += escape;
                break;
            case 'b':
                name += '\b';
                break;
            case 'f':
                name += '\f';
                break;
            case 'n':
                name += '\n';
                break;
            case 'r':
                name += '\r';
                break;
            case 't':
                name += '\t';
                break;
            case 'u': {
                if (json.size() < 4) return std::nullopt;
                auto unit = hex_unit(json.substr(0, 4));
                json.remove_prefix(4);
                if (!unit || *unit == 0 || (*unit >= 0xD800 && *unit <= 0xDFFF)) return std::nullopt;
                append_utf8(name, *unit);
                break;
            }
            default:
                return std::nullopt;
        }
    }
    return name;
}

}  // namespace quelt::detail
