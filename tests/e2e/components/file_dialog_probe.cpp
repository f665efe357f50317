// A small application on the framework that opens a file chooser over its window "probe" the way a page's
// "plugin:dialog|open" does, so that the test can close the window under the chooser (the shell's own
// windows are never destroyed while it runs).
//   file_dialog_probe
// Lines: "answer <the page's answer as JSON>" when the chooser ends, "window gone" when "probe" is destroyed.
// Lines on standard input: "close" closes "probe" (as the program's own code would; the user cannot while a
// modal chooser is up), "exit" ends the program with code 0.
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "core/app_core.hpp"
#include "gtk/file_dialog_native.hpp"
#include "quelt/app.hpp"
#include "quelt/window_builder.hpp"

namespace {

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void read_commands(const quelt::AppHandle& app) {
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "close")
            if (auto probe = app.window("probe")) (void)probe->close();
        if (line == "exit") app.exit(0);
    }
}

}  // namespace

int main() {
    quelt::Context context;
    context.identifier = "com.quelt.file-dialog-probe";
    context.product_name = "FileDialogProbe";
    context.version = "1.0.0";
    auto app = quelt::Builder()
                   .on_window_event([](const quelt::Window& window, const quelt::WindowEvent& event) {
                       if (event.kind() == quelt::WindowEvent::Kind::Destroyed && window.label() == "probe")
                           say("window gone");
                   })
                   .setup([](quelt::AppHandle app) -> quelt::Result<void> {
                       auto window = quelt::WindowBuilder("probe", quelt::ExternalUrl{"about:blank"})
                                         .title("File Dialog Probe")
                                         .inner_size(500, 400)
                                         .build(app);
                       if (!window) return std::unexpected(window.error());
                       quelt::detail::FileDialogOptions options;
                       options.title = "Probe chooser";
                       auto shown = quelt::detail::present_file_dialog(
                           quelt::detail::core_of(app), "probe", options, [](auto chosen) {
                               auto answer = quelt::detail::file_dialog_answer(chosen, false);
                               say("answer " + (answer ? answer->dump() : answer.error().message));
                           });
                       if (!shown) return std::unexpected(shown.error());
                       // Ends with the process: reads commands for as long as the test gives them.
                       std::thread([app] { read_commands(app); }).detach();
                       return {};
                   })
                   .build(std::move(context));
    if (!app) {
        std::fprintf(stderr, "build failed: %s\n", app.error().message.c_str());
        return 1;
    }
    std::move(*app).run([](const quelt::AppHandle&, const quelt::RunEvent&) {});
}
