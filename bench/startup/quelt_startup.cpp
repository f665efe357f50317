// Start-up of an application on the framework: prints LOADED when "main" has finished its first load.
#include <cstdio>
#include <cstdlib>

#include "quelt/app.hpp"
#include "startup_page.hpp"

// Builds an application whose setup makes one 1280×800 window labelled "main" on the page
// "index.html", prints LOADED and calls exit(0) when that window reports a Finished load, and
// otherwise runs until it ends. An optional first argument sets the web-extension directory. If
// setup or build fails, the error message goes to standard error and the program returns 1.
int main(int argc, char** argv) {
    quelt::Context context;
    context.identifier = "com.quelt.bench";
    context.product_name = "Bench";
    context.version = "1.0.0";
    if (argc > 1) context.web_extension_dir = argv[1];
    // The requested path is ignored, so every asset request gets the start-up page as text/html.
    context.assets = [](std::string_view) -> quelt::Result<quelt::Asset> {
        return quelt::Asset{kStartupPage, "text/html"};
    };
    auto app = quelt::Builder()
                   .setup([](quelt::AppHandle app) -> quelt::Result<void> {
                       quelt::WindowConfig config;
                       config.label = "main";
                       config.url = quelt::AppPage{"index.html"};
                       config.width = 1280;
                       config.height = 800;
                       auto made = app.create_window(
                           config, [](const quelt::Window& w, const quelt::PageLoadEvent& e) {
                               // Load events of any other kind are skipped.
                               if (e.kind != quelt::PageLoadEvent::Kind::Finished) return;
                               std::printf("LOADED\n");
                               std::fflush(stdout);
                               w.app().exit(0);
                           });
                       // A failed window creation is passed on as setup's own error.
                       if (!made) return std::unexpected(made.error());
                       return {};
                   })
                   .build(std::move(context));
    if (!app) {
        std::fprintf(stderr, "%s\n", app.error().message.c_str());
        return 1;
    }
    app->run({});
}
