// A small application on the framework with two windows whose pages may call every notification command
// (it has no access table), for what the shell cannot show: its table grants notifications to one window.
//   notification_probe WEB_EXTENSION_DIR URL_OF_ONE URL_OF_TWO
// Opens the windows "one" and "two" on the given addresses; ends on SIGTERM.
#include <cstdio>
#include <string>

#include "quelt/app.hpp"
#include "quelt/components.hpp"

namespace {

quelt::WindowConfig window(const char* label, const char* url) {
    quelt::WindowConfig config;
    config.label = label;
    config.url = quelt::ExternalUrl{url};
    config.title = std::string("Notification probe ") + label;
    config.width = 400;
    config.height = 300;
    return config;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s WEB_EXTENSION_DIR URL_OF_ONE URL_OF_TWO\n", argv[0]);
        return 2;
    }
    quelt::Context context;
    context.identifier = "com.quelt.notification-probe";
    context.product_name = "NotificationProbe";
    context.version = "1.0.0";
    context.web_extension_dir = argv[1];
    context.windows = {window("one", argv[2]), window("two", argv[3])};
    auto app = quelt::Builder().component(quelt::notification_component()).build(std::move(context));
    if (!app) {
        std::fprintf(stderr, "build failed: %s\n", app.error().message.c_str());
        return 1;
    }
    std::move(*app).run([](const quelt::AppHandle&, const quelt::RunEvent&) {});
}
