// A small application on the framework that asks its questions through show_message_dialog from a worker,
// the way the update flow does, and prints each answer as one line. The test answers with key presses.
//   dialog_probe
// Lines: "main-thread <error>", then "choice <n> accepted=<0|1> label=<label>" for the dialogs titled
// "Probe question <n>" (n = 1..4), then "done"; it exits 0 after the fourth answer. A line "close" on its
// standard input closes the parent window "probe" (as the program's own code would; the user cannot while
// a modal dialog is up).
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "quelt/app.hpp"
#include "quelt/message_dialog.hpp"
#include "quelt/window_builder.hpp"

namespace {

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

quelt::MessageDialogOptions question(int n, quelt::DialogButtons buttons, std::string accept = {},
                                     std::string reject = {}) {
    quelt::MessageDialogOptions options;
    options.title = "Probe question " + std::to_string(n);
    options.message = "Pregunta número " + std::to_string(n);
    options.kind = n % 2 ? quelt::MessageKind::warning : quelt::MessageKind::info;
    options.buttons = buttons;
    options.accept_label = std::move(accept);
    options.reject_label = std::move(reject);
    options.parent = "probe";
    return options;
}

void ask_all(const quelt::AppHandle& app) {
    using B = quelt::DialogButtons;
    const quelt::MessageDialogOptions questions[] = {
        question(1, B::ok_cancel, "Sí", "No ahora"),
        question(2, B::ok_cancel, "Sí", "No ahora"),
        question(3, B::yes_no),
        question(4, B::ok_cancel, "Instalar", "Cancelar"),
    };
    int n = 0;
    for (const auto& options : questions) {
        ++n;
        say("asking " + std::to_string(n));
        auto choice = quelt::show_message_dialog(app, options);
        if (!choice) {
            say("choice " + std::to_string(n) + " error=" + choice.error().message);
            continue;
        }
        say("choice " + std::to_string(n) + " accepted=" + (choice->accepted ? "1" : "0") +
            " label=" + choice->label);
    }
    say("done");
    app.exit(0);
}

}  // namespace

int main() {
    quelt::Context context;
    context.identifier = "com.quelt.dialog-probe";
    context.product_name = "DialogProbe";
    context.version = "1.0.0";
    auto app = quelt::Builder()
                   .setup([](quelt::AppHandle app) -> quelt::Result<void> {
                       auto window = quelt::WindowBuilder("probe", quelt::ExternalUrl{"about:blank"})
                                         .title("Dialog Probe")
                                         .inner_size(500, 400)
                                         .build(app);
                       if (!window) return std::unexpected(window.error());
                       auto here = quelt::show_message_dialog(app, question(0, quelt::DialogButtons::ok));
                       say("main-thread " + (here ? std::string("answered") : here.error().message));
                       app.spawn([app] { ask_all(app); });
                       std::thread([app] {
                           // Ends with the process: reads commands for as long as the test gives them.
                           std::string line;
                           while (std::getline(std::cin, line))
                               if (line == "close")
                                   if (auto probe = app.window("probe")) (void)probe->close();
                       }).detach();
                       return {};
                   })
                   .build(std::move(context));
    if (!app) {
        std::fprintf(stderr, "build failed: %s\n", app.error().message.c_str());
        return 1;
    }
    std::move(*app).run([](const quelt::AppHandle&, const quelt::RunEvent&) {});
}
