# Every build setting a packager supplies, in one place: the cache variables, their checks (a bad value stops
# the configure step) and the compile definitions that carry them to src/corvel/config/packager_settings.cpp, the only
# code that reads them. The defaults are development placeholders on reserved names.

set(CORVEL_WEB_DOMAIN "corvel.example" CACHE STRING "The product's web domain (changelog pages, open scope)")
set(CORVEL_MAPS_HOST "maps.example.com" CACHE STRING "The public maps service host admitted by the open scope")
set(CORVEL_UPDATE_HOST "updates.corvel.example" CACHE STRING "Host of the release manifest /releases/latest.json")
set(CORVEL_UPDATER_PUBKEY "" CACHE STRING "Base64 (152 characters) of the minisign public-key file that signs updates; empty takes src/corvel/config/dev-updater.pub (test builds, or with CORVEL_ALLOW_DEV_UPDATER_KEY)")
option(CORVEL_ALLOW_DEV_UPDATER_KEY "Let a build without tests trust the development updater key" OFF)
option(CORVEL_UPDATE_CHECK "Check for updates at start (off where a package manager updates Corvel)" ON)
set(CORVEL_DEFAULT_STORE_URL "https://app.corvel.example" CACHE STRING "Backend default for TORVA_AGENT_STORE_URL")
set(CORVEL_DEFAULT_VOICE_URL "wss://voice.corvel.example/voice" CACHE STRING "Backend default for TORVA_AGENT_VOICE_URL")
set(CORVEL_DEFAULT_TTS_MODEL_URL "https://app.corvel.example/models/tts/supertonic-3/v1/manifest.json"
    CACHE STRING "Backend default for TORVA_AGENT_TTS_MODEL_URL")
set(CORVEL_BACKEND_EXECUTABLE "" CACHE FILEPATH "A real backend executable to bundle as corvel-backend (default: the demo backend)")
set(CORVEL_TTS_EXECUTABLE "" CACHE FILEPATH "A real speech executable to bundle as corvel-tts (default: none is bundled)")

foreach(var CORVEL_WEB_DOMAIN CORVEL_MAPS_HOST CORVEL_UPDATE_HOST)
  if(NOT "${${var}}" MATCHES "^[a-z0-9-]+(\\.[a-z0-9-]+)+$")
    message(FATAL_ERROR "${var} must be a lower-case host name such as corvel.example, not '${${var}}'")
  endif()
endforeach()

set(corvel_dev_pubkey_file ${CMAKE_SOURCE_DIR}/src/corvel/config/dev-updater.pub)
# The development key's secret half is no secret: a build that users run and that installs updates must name
# the real key, unless whoever configures it says otherwise.
if(CORVEL_UPDATER_PUBKEY STREQUAL "" AND NOT CORVEL_TESTS AND CORVEL_UPDATE_CHECK AND NOT CORVEL_ALLOW_DEV_UPDATER_KEY)
  message(FATAL_ERROR "a build without tests installs updates signed by CORVEL_UPDATER_PUBKEY, which is empty: "
                      "set it to the base64 of the release key's minisign .pub file, switch the update check off "
                      "(-DCORVEL_UPDATE_CHECK=OFF), or take the development key on purpose "
                      "(-DCORVEL_ALLOW_DEV_UPDATER_KEY=ON)")
endif()
if(CORVEL_UPDATER_PUBKEY STREQUAL "")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${corvel_dev_pubkey_file})
  execute_process(COMMAND base64 -w0 ${corvel_dev_pubkey_file} OUTPUT_VARIABLE corvel_updater_pubkey
                  RESULT_VARIABLE base64_result)
  if(NOT base64_result EQUAL 0)
    message(FATAL_ERROR "could not base64-encode ${corvel_dev_pubkey_file}")
  endif()
else()
  set(corvel_updater_pubkey "${CORVEL_UPDATER_PUBKEY}")
endif()
string(LENGTH "${corvel_updater_pubkey}" pubkey_length)
if(NOT pubkey_length EQUAL 152 OR NOT corvel_updater_pubkey MATCHES "^[A-Za-z0-9+/]+=*$")
  message(FATAL_ERROR "the updater public key must be 152 characters of base64 (of a minisign .pub file), "
                      "got ${pubkey_length}: '${corvel_updater_pubkey}'")
endif()

set(CORVEL_PACKAGER_DEFINITIONS
  CORVEL_CONFIG_WEB_DOMAIN="${CORVEL_WEB_DOMAIN}"
  CORVEL_CONFIG_MAPS_HOST="${CORVEL_MAPS_HOST}"
  CORVEL_CONFIG_UPDATE_HOST="${CORVEL_UPDATE_HOST}"
  CORVEL_CONFIG_UPDATER_PUBKEY="${corvel_updater_pubkey}"
  CORVEL_CONFIG_UPDATE_CHECK=$<BOOL:${CORVEL_UPDATE_CHECK}>
  CORVEL_CONFIG_DEFAULT_STORE_URL="${CORVEL_DEFAULT_STORE_URL}"
  CORVEL_CONFIG_DEFAULT_VOICE_URL="${CORVEL_DEFAULT_VOICE_URL}"
  CORVEL_CONFIG_DEFAULT_TTS_MODEL_URL="${CORVEL_DEFAULT_TTS_MODEL_URL}")
