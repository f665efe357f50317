// The "image" component: images a page makes from RGBA bytes, from PNG or JPEG bytes, or from a PNG or JPEG
// file, kept as resources (usable as menu-item icons), and read back. Main thread.
#include <fstream>

#include "components/builtin_components.hpp"
#include "components/page_image.hpp"
#include "components/page_native.hpp"
#include "quelt/command_args.hpp"

namespace quelt::detail {

namespace {

// At most kMaxEncodedImageBytes of the file; one byte more tells that it is larger.
[[nodiscard]] Result<std::vector<std::uint8_t>> read_image_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return fail("cannot read the image file \"" + path + "\"");
    // One byte past kMaxEncodedImageBytes lets an oversized file show itself. With a limit of 10,
    // a 10-byte file reads 10 and passes, while an 11-byte file reads 11 and is refused.
    std::vector<std::uint8_t> bytes(kMaxEncodedImageBytes + 1);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A file shorter than the buffer only sets eof and fail, which is the normal case here; bad()
    // alone means the read itself went wrong.
    if (file.bad()) return fail("cannot read the image file \"" + path + "\"");
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    if (bytes.size() > kMaxEncodedImageBytes)
        return fail("the image file \"" + path + "\" is larger than " +
                    std::to_string(kMaxEncodedImageBytes) + " bytes");
    return bytes;
}

[[nodiscard]] Result<RgbaImage> decoded(std::span<const std::uint8_t> bytes) {
    // Bytes that are neither PNG nor JPEG are refused by their header before any decoding is
    // tried.
    if (image_format(bytes) == ImageFormat::unknown) return fail("the image is neither PNG nor JPEG");
    return decode_image(bytes);
}

[[nodiscard]] Result<nlohmann::json> answer_image(const CommandCall& call, AppCore& core) {
    // Keeps a decoded image as a resource of the calling webview and answers {"rid": id}. A
    // decoding or storing error passes through unchanged.
    auto keep = [&](Result<RgbaImage> image) -> Result<nlohmann::json> {
        if (!image) return std::unexpected(image.error());
        auto rid =
            core.resources.add(call.site.webview_label, std::make_shared<PageImage>(std::move(*image)));
        if (!rid) return std::unexpected(rid.error());
        return nlohmann::json{{"rid", *rid}};
    };
    if (call.name == "new") return keep(read_rgba_image(call.args, call.name));
    if (call.name == "from_bytes") {
        // Encoded bytes given directly have the same kMaxEncodedImageBytes ceiling as a file.
        auto bytes = read_byte_array(call.args, call.name, "bytes", 0, kMaxEncodedImageBytes);
        if (!bytes) return std::unexpected(bytes.error());
        return keep(decoded(*bytes));
    }
    if (call.name == "from_path") {
        auto path = args::required_string(call.args, call.name, "path");
        if (!path) return std::unexpected(path.error());
        auto bytes = read_image_file(*path);
        if (!bytes) return std::unexpected(bytes.error());
        return keep(decoded(*bytes));
    }
    // Only "rgba" and "size" reach this point, since the command filter lets no other name
    // through, and both read an existing image by its rid.
    auto rid = args::required_id(call.args, call.name, "rid");
    if (!rid) return std::unexpected(rid.error());
    auto image = core.resources.get_as<PageImage>(*rid, call.site.webview_label, "an image");
    // A rid that names nothing, another webview's resource or a resource that is not an image is
    // reported as a bad "rid" argument.
    if (!image) return args::invalid_with(call.name, "rid", image.error().message);
    return call.name == "rgba" ? image_rgba_json((*image)->image) : image_size_json((*image)->image);
}

}  // namespace

Component image_component() {
    Component c;
    c.name = "image";
    c.commands = [](const CommandCall& call, Responder responder) -> Handled {
        // Any other name returns false, leaving the call unhandled by this component.
        if (call.name != "new" && call.name != "from_bytes" && call.name != "from_path" &&
            call.name != "rgba" && call.name != "size")
            return false;
        // The answer is ready at once, so the responder is resolved before returning.
        auto answer = answer_image(call, *core_of(call.app));
        if (!answer) return std::unexpected(answer.error());
        responder.resolve(*answer);
        return true;
    };
    return c;
}

}  // namespace quelt::detail
