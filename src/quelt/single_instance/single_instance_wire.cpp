// The bytes of one launch request.
#include <cstdint>

#include "single_instance/single_instance.hpp"

namespace quelt {

namespace {

// Big-endian, most significant byte first: 260 becomes 00 00 01 04.
void put_u32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
}

void put_bytes(std::string& out, std::string_view bytes) {
    put_u32(out, static_cast<std::uint32_t>(bytes.size()));
    out.append(bytes);
}

struct Reader {
    std::string_view rest;
    // Reads a big-endian u32 and advances; with fewer than 4 bytes left it fails and consumes
    // nothing.
    bool take_u32(std::uint32_t& value) {
        if (rest.size() < 4) return false;
        value = 0;
        for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(rest[i]);
        rest.remove_prefix(4);
        return true;
    }
    bool take_bytes(std::string& out) {
        std::uint32_t size;
        // The length is checked against what remains before copying, so a forged length fails
        // instead of reading past the buffer.
        if (!take_u32(size) || rest.size() < size) return false;
        out.assign(rest.substr(0, size));
        rest.remove_prefix(size);
        return true;
    }
};

}  // namespace

std::string encode_launch_request(const LaunchRequest& request) {
    std::string out;
    // For args {"a","bc"} and cwd "/": count 2, then 1 "a", 2 "bc", 1 "/", each length 4 bytes, 20
    // bytes in all.
    put_u32(out, static_cast<std::uint32_t>(request.args.size()));
    for (const auto& arg : request.args) put_bytes(out, arg);
    put_bytes(out, request.cwd);
    return out;
}

[[nodiscard]] Result<LaunchRequest> decode_launch_request(std::string_view bytes) {
    Reader reader{bytes};
    std::uint32_t count;
    if (!reader.take_u32(count)) return fail("launch request too short for its argument count");
    // Every argument takes at least its 4-byte length, so a larger count cannot be honest.
    if (count > reader.rest.size() / 4) {
        return fail(std::string("launch request claims ") + std::to_string(count) + " arguments in " +
                    std::to_string(bytes.size()) + " bytes");
    }
    LaunchRequest request;
    // Safe to size up front: the check above bounds count by the bytes left, so a 4 MiB body
    // allocates at most about a million empty strings.
    request.args.resize(count);
    for (auto& arg : request.args) {
        if (!reader.take_bytes(arg)) return fail("launch request cut short inside an argument");
    }
    if (!reader.take_bytes(request.cwd)) return fail("launch request cut short inside the working directory");
    // The exact length is required: bytes after the working directory mean a malformed request.
    if (!reader.rest.empty()) {
        return fail(std::string("launch request has ") + std::to_string(reader.rest.size()) +
                    " unexpected trailing bytes");
    }
    return request;
}

}  // namespace quelt
