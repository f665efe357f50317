#pragma once
// The six components the application installs, in the order it installs them.
#include <functional>
#include <string>
#include <vector>

#include "quelt/app.hpp"

namespace quelt {

// Called with a second launch's arguments (program path first) and working directory, on the guard's
// listener thread.
using SecondInstanceHandler = std::function<void(AppHandle, std::vector<std::string> args, std::string cwd)>;

// Makes this process the only instance: a second launch hands its arguments over and ends with code 0
// during build, before any window exists. Failing to reach the running instance writes one line on
// standard error and ends the process with code 1.
Component single_instance_component(SecondInstanceHandler on_second);
// Child processes and the URL opener ("shell"); settings: plugin_settings["shell"].
Component shell_component();
Component dialog_component();
Component updater_component();
Component global_shortcut_component();
Component notification_component();

}  // namespace quelt
