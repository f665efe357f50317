// Program entry: the informational options, then PATH from the login shell (overlapping the rest), the
// application assembled with its components and handlers, the start-up record built on its own thread, and
// the event loop for the rest of the process's life.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "assets/embedded_assets.hpp"
#include "backend/login_shell_path.hpp"
#include "config/app_configuration.hpp"
#include "config/app_context_thread.hpp"
#include "main/app_assembly.hpp"
#include "main/app_events.hpp"
#include "main/command_line.hpp"
#include "main/setup_app.hpp"
#include "quelt/app.hpp"
#include "quelt/child_process.hpp"
#include "quelt/components.hpp"
#include "quelt/toolkit_environment.hpp"
#include "update/startup_update_start.hpp"
#include "voice/voice_commands.hpp"

namespace {

// The status of a start that cannot build its context or its application, as the packaging expects.
constexpr int kStartFailedStatus = 101;

}  // namespace

int main(int argc, char** argv) {
    // "--help" and "--version" answer before anything starts: no display, backend or running instance.
    if (auto answer = corvel::informational_answer(
            std::vector<std::string>(argv + std::min(argc, 1), argv + argc), corvel::kVersionText)) {
        std::fputs(answer->text.c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    quelt::ignore_sigpipe();
    quelt::prepare_toolkit_environment();
    // The login shell answers while the toolkit starts; its PATH is collected before the first child.
    auto search_path = corvel::start_login_shell_path_import();

    // The hook needs the version text of the start-up record, which is built after the hook is installed.
    auto inputs = std::make_shared<corvel::SetupInputs>();
    inputs->args = std::vector<std::string>(argv, argv + argc);

    quelt::Builder builder;
    builder.component(quelt::single_instance_component(corvel::on_second_instance))
        .component(quelt::shell_component())
        .component(quelt::dialog_component())
        .component(quelt::updater_component())
        .component(quelt::global_shortcut_component())
        .component(quelt::notification_component())
        .child_search_path(std::move(search_path))
        .command_handler(corvel::dispatch_app_command, corvel::app_command_reads_args_on_main)
        .on_window_event(corvel::on_window_event)
        .on_start_page_load(corvel::on_start_page_load)
        .setup([inputs](quelt::AppHandle app) { return corvel::setup_app(std::move(app), *inputs); });

    auto context = corvel::build_app_context_on_thread(corvel::make_embedded_asset_table());
    if (!context) {
        std::fprintf(stderr, "%s\n", context.error().message.c_str());
        return kStartFailedStatus;
    }
    inputs->version = context->package.version.to_string();
    builder.access_check(corvel::access_check_from(std::move(context->access)));

    auto app = std::move(builder).build(corvel::framework_context_from(*context));
    if (!app) {
        std::fprintf(stderr, "error while building Corvel: %s\n", app.error().message.c_str());
        return kStartFailedStatus;
    }
    std::move(*app).run(corvel::on_run_event);
}
