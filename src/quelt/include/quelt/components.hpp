#pragma once
// The six components the application installs, in the order it installs them. Each factory may be
// called on any thread; the components themselves are set up and answer pages on the main thread.
#include <functional>
#include <string>
#include <vector>

#include "quelt/app.hpp"

namespace quelt {

// Called with a second launch's arguments (program path first) and working directory, on the guard's
// listener thread.
using SecondInstanceHandler = std::function<void(AppHandle, std::vector<std::string> args, std::string cwd)>;

// Makes this process the only instance: a second launch hands its arguments over and ends with code 0
// during build, before any window exists. Failing to reach the running instance fails the build with an
// error that says so, which the program reports before it stops.
Component single_instance_component(SecondInstanceHandler on_second);
// The URL opener ("shell"): the page command "open" {path, with: absent or null} opens an address that
// fully matches the scope plugin_settings["shell"]["open"] with the desktop's handler (see url_opener.hpp)
// and answers null; the other shell commands answer "Command {} not found". A scope that does not compile
// fails the build.
Component shell_component();
// Message dialogs ("message", see message_dialog.hpp); the page gets the chosen button's label. File
// choosers ("open", "save"), modal to the calling window; the page gets the chosen path, or paths, or null.
Component dialog_component();
// The updater (updater/updater.hpp): keeps its settings from plugin_settings["updater"] and the
// application's UpdateGuard (update_guard.hpp); its page commands "check", "download", "install" and
// "download_and_install" are in docs/page-api.md.
Component updater_component();
// Global shortcuts for the application's own code (register_shortcut in global_shortcuts.hpp); its page
// commands answer "Command {} not found". X11 key grabs, in the toolkit backend.
Component global_shortcut_component();
// Desktop notifications over D-Bus (org.freedesktop.Notifications on the session bus), each page seeing and
// closing only its own, which leave the desktop with the page (docs/page-api.md has every command):
//   notify, show {title, body, icon, id, actionTypeId} (directly or inside "options") -> null;
//   batch {notifications: [options]} -> null; cancel {notifications: [id]}, remove_active
//   {notifications: [{id}]} -> null; get_active -> [{id, title, body}]; get_pending -> [];
//   register_listener {event: "actionPerformed"} -> an id, after which a clicked action sends the page
//   "quelt:notification-action" {id, actionId}; register_action_types {types: [{id, actions: [{id,
//   title}]}]}; create_channel, delete_channel, list_channels (kept, no effect on the desktop);
//   is_permission_granted, request_permission, permission_state, check_permissions: whether the service
//   answers.
Component notification_component();

}  // namespace quelt
