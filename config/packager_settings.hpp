#pragma once
// Values a packager supplies with the build (CMake cache variables CORVEL_WEB_DOMAIN, CORVEL_MAPS_HOST,
// CORVEL_UPDATE_HOST, CORVEL_UPDATER_PUBKEY), checked at configure time. Constants; any thread may call.
#include <string_view>

namespace corvel {

// The product's web domain, e.g. "corvel.example"; its pages and one subdomain level may be opened.
std::string_view product_web_domain();

// The public maps service host whose search and driving-directions pages may be opened.
std::string_view maps_service_host();

// The host that serves the release manifest "/releases/latest.json".
std::string_view update_host();

// Base64 (152 characters) of the two-line minisign public-key file that signs updates.
std::string_view updater_public_key();

}  // namespace corvel
