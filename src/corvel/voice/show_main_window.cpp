/*
 * Brings the "main" window forward, un-minimising then presenting it, and does nothing when it is
 * absent.
 */
#include "voice/show_main_window.hpp"

namespace corvel {

void show_main_window(const quelt::AppHandle& app) {
    auto main = app.window(quelt::kMainWindowLabel);
    if (!main) return;
    (void)main->unminimize();
    (void)main->present();
}

}  // namespace corvel
