/*
 * Reads image arguments from a page's JSON, tells encoded image formats apart by their leading
 * bytes, and turns an RgbaImage back into JSON for the page. read_rgba_image calls read_image_side
 * for "width" and then "height", then asks read_byte_array for exactly width*height*4 bytes. The
 * length of the "rgba" list is therefore checked against the image size before any element is
 * read. Each reader returns the first problem it meets through args::invalid, which names the
 * command, the key, what was expected and what was found.
 */
#include "components/page_image.hpp"

#include "quelt/command_args.hpp"

namespace quelt::detail {

// Compares only the first bytes against fixed signatures. A span shorter than a signature,
// including an empty one, never matches that format.
ImageFormat image_format(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The size test comes first, so std::equal never reads past the end of a short span.
    if (bytes.size() >= sizeof png && std::equal(std::begin(png), std::end(png), bytes.begin()))
        return ImageFormat::png;
    if (bytes.size() >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff)
        return ImageFormat::jpeg;
    return ImageFormat::unknown;
}

Result<std::uint32_t> read_image_side(const nlohmann::json& args, std::string_view command,
                                      std::string_view key) {
    const std::string expected = "a whole number from 1 to " + std::to_string(kMaxImageSide);
    const auto* value = args::find(args, key);
    if (value == nullptr || !value->is_number())
        return args::invalid(command, key, expected, args::kind_of(value));
    // The whole-number test runs before get<std::uint64_t>. Zero and anything above kMaxImageSide
    // (4097, say) are refused, so the cast below always fits.
    if (!args::is_whole_number(*value) || value->get<std::uint64_t>() == 0 ||
        value->get<std::uint64_t>() > kMaxImageSide)
        return args::invalid(command, key, expected, args::shown(*value));
    return static_cast<std::uint32_t>(value->get<std::uint64_t>());
}

Result<std::vector<std::uint8_t>> read_byte_array(const nlohmann::json& args, std::string_view command,
                                                  std::string_view key, std::size_t count, std::size_t max) {
    // `count` picks the mode: a nonzero value demands exactly that length, and zero allows any
    // length up to `max`.
    const std::string expected =
        count ? "an array of " + std::to_string(count) + " numbers from 0 to 255"
              : "an array of at most " + std::to_string(max) + " numbers from 0 to 255";
    const auto* value = args::find(args, key);
    if (value == nullptr || !value->is_array())
        return args::invalid(command, key, expected, args::kind_of(value));
    // Measured first: a list of the wrong length is refused without reading an element.
    if ((count && value->size() != count) || (!count && value->size() > max))
        return args::invalid(command, key, expected, "an array of " + std::to_string(value->size()));
    std::vector<std::uint8_t> out;
    out.reserve(value->size());
    // Stops at the first element that is not a whole number from 0 to 255. The message gives that
    // element's value (or its kind, if it is not a number) and its index.
    for (std::size_t i = 0; i < value->size(); ++i) {
        const auto& byte = (*value)[i];
        if (!args::is_whole_number(byte) || byte.get<std::uint64_t>() > 255)
            return args::invalid(command, key, expected,
                                 "an array holding " +
                                     (byte.is_number() ? args::shown(byte) : args::kind_of(&byte)) + " at " +
                                     std::to_string(i));
        out.push_back(static_cast<std::uint8_t>(byte.get<std::uint64_t>()));
    }
    return out;
}

Result<RgbaImage> read_rgba_image(const nlohmann::json& args, std::string_view command) {
    auto width = read_image_side(args, command, "width");
    if (!width) return std::unexpected(width.error());
    auto height = read_image_side(args, command, "height");
    if (!height) return std::unexpected(height.error());
    // Computed in size_t, and both sides are at most 4096: 4096*4096*4 = 67,108,864, which fits
    // even a 32-bit size_t. Because count is nonzero, the `max` passed alongside it is never
    // consulted.
    const std::size_t count = std::size_t{*width} * *height * 4;
    auto rgba = read_byte_array(args, command, "rgba", count, count);
    if (!rgba) return std::unexpected(rgba.error());
    return RgbaImage::owning(std::move(*rgba), *width, *height);
}

// Copies the pixels into a vector so nlohmann writes them as a JSON array of numbers, one per
// byte.
nlohmann::json image_rgba_json(const RgbaImage& image) {
    auto bytes = image.bytes();
    return nlohmann::json(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

nlohmann::json image_size_json(const RgbaImage& image) {
    return {{"width", image.width}, {"height", image.height}};
}

}  // namespace quelt::detail
