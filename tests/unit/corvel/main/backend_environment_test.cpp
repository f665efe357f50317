/*
 * Checks that backend_environment builds exactly ten name/value pairs in a fixed order from five
 * inputs and a shell lookup. The store and voice URLs come from the shell when the lookup returns
 * a value, even an empty one, and from defaults when it returns nothing. Bytes that are not UTF-8
 * become replacement characters.
 */
#include <gtest/gtest.h>

#include <map>

#include "config/packager_settings.hpp"
#include "main/setup_app.hpp"

namespace {

TEST(BackendEnvironment, TenVariablesInOrderWithDefaultsAndPassedValues) {
    std::map<std::string, std::string> shell_env = {{"TORVA_AGENT_STORE_URL", ""},
                                                    {"TORVA_AGENT_VOICE_URL", "wss://elsewhere/voice"}};
    // Returns nullopt for any name the map lacks, so only the two URLs in the map count as set by
    // the shell.
    auto lookup = [&](const char* name) -> std::optional<std::string> {
        auto it = shell_env.find(name);
        if (it == shell_env.end()) return std::nullopt;
        return it->second;
    };
    corvel::BackendEnvInputs inputs{"/opt/corvel/corvel-tts", "/home/u/.local/share/com.corvel", "0.1.23",
                                    "/opt/corvel/resources/dist", "/opt/corvel/resources/runtime-deps"};
    const auto env = corvel::backend_environment(inputs, lookup);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"TORVA_AGENT_PORT", "0"},
        {"TORVA_AGENT_WATCH_STDIN", "1"},
        {"TORVA_AGENT_STORE_URL", ""},  // an empty value is passed on, not replaced
        {"TORVA_AGENT_VOICE_URL", "wss://elsewhere/voice"},
        {"TORVA_AGENT_TTS_BIN", "/opt/corvel/corvel-tts"},
        {"TORVA_AGENT_TTS_MODEL_URL", std::string(corvel::backend_default_tts_model_url())},
        {"TORVA_AGENT_DATA_DIR", "/home/u/.local/share/com.corvel"},
        {"TORVA_AGENT_APP_VERSION", "0.1.23"},
        {"TORVA_AGENT_FRONTEND_DIR", "/opt/corvel/resources/dist"},
        {"TORVA_AGENT_RUNTIME_DEPS_DIR", "/opt/corvel/resources/runtime-deps"},
    };
    EXPECT_EQ(env, expected);
}

TEST(BackendEnvironment, PathsThatAreNotUtf8BecomeReplacementCharacters) {
    // The lone 0xFF byte is not valid UTF-8.
    corvel::BackendEnvInputs inputs{"", std::string("/data/\xff"), "0.1.23", "/d", "/r"};
    const auto env = corvel::backend_environment(inputs, [](const char*) { return std::nullopt; });
    // Entry 6 is TORVA_AGENT_DATA_DIR, and EF BF BD is U+FFFD in UTF-8.
    EXPECT_EQ(env[6].second, "/data/\xEF\xBF\xBD");
    EXPECT_EQ(env[4].second, "");
    // A lookup that finds nothing puts the default store URL in entry 2.
    EXPECT_EQ(env[2].second, corvel::backend_default_store_url());
}

}  // namespace
