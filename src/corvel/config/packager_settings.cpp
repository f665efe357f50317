/*
 * Exposes values that the build supplies as preprocessor macros, each through a plain accessor
 * that returns a view of the macro's literal.
 */
#include "config/packager_settings.hpp"

namespace corvel {

std::string_view product_web_domain() { return CORVEL_CONFIG_WEB_DOMAIN; }

std::string_view maps_service_host() { return CORVEL_CONFIG_MAPS_HOST; }

std::string_view update_host() { return CORVEL_CONFIG_UPDATE_HOST; }

// Any nonzero macro value turns the start-up update check on; zero turns it off.
bool startup_update_check_enabled() { return CORVEL_CONFIG_UPDATE_CHECK != 0; }

std::string_view updater_public_key() { return CORVEL_CONFIG_UPDATER_PUBKEY; }

std::string_view backend_default_store_url() { return CORVEL_CONFIG_DEFAULT_STORE_URL; }

std::string_view backend_default_voice_url() { return CORVEL_CONFIG_DEFAULT_VOICE_URL; }

std::string_view backend_default_tts_model_url() { return CORVEL_CONFIG_DEFAULT_TTS_MODEL_URL; }

}  // namespace corvel
