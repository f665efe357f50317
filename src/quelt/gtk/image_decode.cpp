// PNG and JPEG files to RGBA pixels, with gdk-pixbuf. A picture larger than kMaxImageSide on a side is
// refused before its pixels are decoded. Any thread.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

#include "components/page_image.hpp"
#include "components/page_native.hpp"
#include "gtk/glib_error.hpp"

namespace quelt::detail {

namespace {

void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
    if (width > 0 && height > 0 && width <= static_cast<gint>(kMaxImageSide) &&
        height <= static_cast<gint>(kMaxImageSide))
        return;
    *static_cast<bool*>(data) = true;
    // Decoded to one pixel instead, which is then refused: the loader cannot be stopped from here.
    gdk_pixbuf_loader_set_size(loader, 1, 1);
}

}  // namespace

Result<RgbaImage> decode_image(std::span<const std::uint8_t> bytes) {
    const ImageFormat format = image_format(bytes);
    if (format == ImageFormat::unknown) return fail("the image is neither PNG nor JPEG");
    g_autoptr(GError) error = nullptr;
    g_autoptr(GdkPixbufLoader) loader =
        gdk_pixbuf_loader_new_with_type(format == ImageFormat::png ? "png" : "jpeg", &error);
    if (!loader) return glib_fail(error, "cannot decode the image");
    bool too_large = false;
    g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size_prepared), &too_large);
    const bool written = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error) != FALSE;
    // Closed either way, so the loader does not complain of an unfinished image when it goes.
    g_autoptr(GError) close_error = nullptr;
    const bool closed = gdk_pixbuf_loader_close(loader, written ? &close_error : nullptr) != FALSE;
    if (!written) return glib_fail(error, "cannot decode the image");
    if (!closed) return glib_fail(close_error, "cannot decode the image");
    if (too_large)
        return fail("the image is larger than " + std::to_string(kMaxImageSide) + " pixels on a side");
    GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader);
    if (!decoded) return fail("cannot decode the image");
    g_autoptr(GdkPixbuf) rgba = gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0);
    const auto width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba));
    const auto height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba));
    const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(rgba));
    const guint8* pixels = gdk_pixbuf_read_pixels(rgba);
    std::vector<std::uint8_t> out(std::size_t{width} * height * 4);
    for (std::uint32_t row = 0; row < height; ++row)
        std::memcpy(out.data() + std::size_t{row} * width * 4, pixels + row * stride, std::size_t{width} * 4);
    return RgbaImage::owning(std::move(out), width, height);
}

}  // namespace quelt::detail
