#pragma once
// Values a packager supplies with the build (the CMake cache variables of cmake/packager_settings.cmake),
// checked at configure time. Constants; any thread may call.
#include <string_view>

namespace corvel {

// The product's web domain, e.g. "corvel.example"; its pages and one subdomain level may be opened.
std::string_view product_web_domain();

// The public maps service host whose search and driving-directions pages may be opened.
std::string_view maps_service_host();

// The host that serves the release manifest "/releases/latest.json".
std::string_view update_host();

// Whether the shell checks for an update at start; off in builds that a package manager updates, where no
// page may download or install one either (they are refused with kPackagedUpdatesText).
bool startup_update_check_enabled();
inline constexpr std::string_view kPackagedUpdatesText =
    "this installation is updated by its package manager, not by the application";

// Base64 (152 characters) of the two-line minisign public-key file that signs updates.
std::string_view updater_public_key();

// The backend's default addresses, passed to it when the shell's own TORVA_AGENT_STORE_URL,
// TORVA_AGENT_VOICE_URL or TORVA_AGENT_TTS_MODEL_URL is unset.
std::string_view backend_default_store_url();
std::string_view backend_default_voice_url();
std::string_view backend_default_tts_model_url();

}  // namespace corvel
