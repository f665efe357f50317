#pragma once
// When the start-up update check begins: once "main" has first finished loading a page. The check opens the
// updater's module (libcurl with its TLS library and the rest), and the dynamic loader's lock that this takes
// for tens of milliseconds is one the main thread needs too while it brings up its first page. The check
// shows nothing before it has an answer, so starting it after that page changes nothing a page or the user
// sees but when the question may come.
#include <filesystem>

#include "quelt/app_handle.hpp"
#include "quelt/events.hpp"
#include "quelt/window.hpp"

namespace corvel {

// The setup hook (main thread): the check, with `data_dir` as run_startup_update takes it, is to start at
// "main"'s first finished page load.
void arm_startup_update(const quelt::AppHandle& app, std::filesystem::path data_dir);

// Whether a page-load event is the one that starts an armed check: "main"'s load finishing. Pure.
[[nodiscard]] bool starts_startup_update(std::string_view label, quelt::PageLoadEvent::Kind kind);

// The page-load handler of the windows made at start (main thread): spawns the armed check on the first
// event that starts it, and never again.
void on_start_page_load(const quelt::Window& window, const quelt::PageLoadEvent& event);

}  // namespace corvel
