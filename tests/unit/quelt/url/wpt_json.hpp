#pragma once
// Reads a test-data JSON file. The URL suites hold lone surrogate escapes ("\uD83D" alone), which are valid
// JSON text but not Unicode; they are read as U+FFFD, which the cases that hold them do not depend on.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>

inline std::string replace_lone_surrogates(const std::string& s) {
    auto hex4 = [&](std::size_t i) -> long {
        if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
        try {
            std::size_t used = 0;
            long v = std::stol(s.substr(i + 2, 4), &used, 16);
            return used == 4 ? v : -1;
        } catch (...) {
            return -1;
        }
    };
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\\') {
            out += "\\\\";
            i += 2;
            continue;
        }
        long v = hex4(i);
        if (v >= 0xD800 && v <= 0xDBFF) {
            long w = hex4(i + 6);
            if (w >= 0xDC00 && w <= 0xDFFF) {
                out.append(s, i, 12);
                i += 12;
            } else {
                out += "\\uFFFD";
                i += 6;
            }
            continue;
        }
        if (v >= 0xDC00 && v <= 0xDFFF) {
            out += "\\uFFFD";
            i += 6;
            continue;
        }
        out.push_back(s[i++]);
    }
    return out;
}

// Reads tests/data/<relative>. A missing, unreadable or malformed file throws with its path in the message,
// so a broken checkout says which file it lacks rather than failing on an empty parse.
inline nlohmann::json read_testdata(const std::string& relative) {
    const std::string path = std::string(CORVEL_TESTDATA_DIR) + "/" + relative;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open test data file " + path + ": " + std::strerror(errno));
    std::stringstream text;
    text << in.rdbuf();
    if (in.bad()) throw std::runtime_error("cannot read test data file " + path);
    try {
        return nlohmann::json::parse(replace_lone_surrogates(text.str()));
    } catch (const nlohmann::json::parse_error& e) {
        throw std::runtime_error("test data file " + path + " is not valid JSON: " + e.what());
    }
}
