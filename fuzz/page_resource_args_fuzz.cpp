// Arbitrary page arguments through the readers of the menu, image and tray commands, as the framework hands
// them over: JSON text parsed into the arguments object. Every refusal must be the one invalid-argument text,
// and what is accepted must keep the documented bounds. Input: the arguments' JSON text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "components/page_image.hpp"
#include "components/page_menu.hpp"
#include "components/page_tray.hpp"
#include "quelt/tray.hpp"

namespace {

bool names_argument(const quelt::Error& error, std::string_view command) {
    return error.message.starts_with("invalid argument \"") &&
           error.message.find("\" of command \"" + std::string(command) + "\": ") != std::string::npos;
}

// Image rid 1 is a 1 x 1 picture; any other is refused.
quelt::Result<quelt::RgbaImage> icon(std::uint64_t rid) {
    static const std::uint8_t pixel[4] = {1, 2, 3, 4};
    if (rid == 1) return quelt::RgbaImage{pixel, 1, 1};
    return quelt::fail("resource " + std::to_string(rid) + " is closed or was never made");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    nlohmann::json args = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (args.is_discarded()) return 0;
    using namespace quelt::detail;

    auto items = read_menu_items(args, "new", "items", icon, kMaxMenuItems);
    if (!items && !names_argument(items.error(), "new")) std::abort();
    if (items) {
        if (menu_item_count(*items) > kMaxMenuItems) std::abort();
        auto ids = menu_ids(*items);
        for (const auto& id : ids)
            if (id.empty() || id.size() > kMaxMenuTextBytes || find_menu_item(*items, id) == nullptr)
                std::abort();
        // What is read back is read again as the same menu.
        nlohmann::json again = {{"items", menu_items_json(*items)}};
        auto reread = read_menu_items(again, "new", "items", icon, kMaxMenuItems);
        if (!reread || menu_items_json(*reread) != again["items"]) std::abort();
    }
    if (const auto* value = args.is_object() ? &args : nullptr; value && value->contains("accelerator")) {
        auto accelerator = read_accelerator((*value)["accelerator"], "set_accelerator", "accelerator");
        if (!accelerator && !names_argument(accelerator.error(), "set_accelerator")) std::abort();
        if (accelerator && accelerator->size() > kMaxAcceleratorBytes) std::abort();
    }

    auto image = read_rgba_image(args, "new");
    if (!image && !names_argument(image.error(), "new")) std::abort();
    if (image && (image->width == 0 || image->height == 0 || image->width > kMaxImageSide ||
                  image->height > kMaxImageSide ||
                  image->bytes().size() != std::size_t{image->width} * image->height * 4))
        std::abort();
    auto bytes = read_byte_array(args, "from_bytes", "bytes", 0, kMaxEncodedImageBytes);
    if (!bytes && !names_argument(bytes.error(), "from_bytes")) std::abort();
    if (bytes) (void)image_format(*bytes);

    // Trays: image rid 1 as above, menu rid 2 an empty menu.
    static const auto menu = std::make_shared<PageMenu>();
    const TrayLookups lookups{icon, [](std::uint64_t rid) -> quelt::Result<std::shared_ptr<PageMenu>> {
                                  if (rid == 2) return menu;
                                  return quelt::fail("resource " + std::to_string(rid) + " is closed");
                              }};
    auto tray = read_tray_options(args, "new", lookups);
    if (!tray && !names_argument(tray.error(), "new")) std::abort();
    if (tray &&
        ((tray->id && (tray->id->empty() || tray->id->size() > kMaxTrayTextBytes)) ||
         tray->view.title.size() > kMaxTrayTextBytes || tray->view.tooltip.size() > kMaxTrayTextBytes ||
         (tray->view.icon && tray->view.icon->width > quelt::kMaxTrayIconSide)))
        std::abort();
    return 0;
}
