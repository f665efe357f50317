#include <gtest/gtest.h>

#include "ipc/call_key.hpp"
#include "ipc/command_name.hpp"
#include "ipc/page_api_script.hpp"
#include "quelt/window_config.hpp"

TEST(WindowUrl, AppPagesLoadFromTheAppScheme) {
    EXPECT_EQ(quelt::resolve_window_url(quelt::AppPage{"index.html"}), "quelt://localhost/index.html");
    EXPECT_EQ(quelt::resolve_window_url(quelt::AppPage{"/index.html"}), "quelt://localhost/index.html");
    EXPECT_EQ(quelt::resolve_window_url(quelt::AppPage{""}), "quelt://localhost/");
    EXPECT_EQ(quelt::resolve_window_url(quelt::ExternalUrl{"http://127.0.0.1:5/#/mascot"}),
              "http://127.0.0.1:5/#/mascot");
}

TEST(CallKey, RandomHexOfFixedLength) {
    auto a = quelt::detail::make_call_key();
    auto b = quelt::detail::make_call_key();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 64u);
    EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(*a, *b);
}

TEST(CallKey, Comparison) {
    using quelt::detail::keys_equal;
    EXPECT_TRUE(keys_equal("abc", "abc"));
    EXPECT_FALSE(keys_equal("abc", "abd"));
    EXPECT_FALSE(keys_equal("abc", "ab"));
    EXPECT_FALSE(keys_equal("", "a"));
    EXPECT_TRUE(keys_equal("", ""));
}

TEST(PageApiScript, CarriesTheLabelAsAJsonString) {
    auto script = quelt::detail::page_api_script("main");
    EXPECT_NE(script.find("var label = \"main\";"), std::string::npos);
    EXPECT_NE(script.find("__QUELT_INTERNALS__"), std::string::npos);
    auto odd = quelt::detail::page_api_script("a\"b</script>");
    EXPECT_NE(odd.find(R"(var label = "a\"b</script>";)"), std::string::npos);
}

// The engine's JSON form of a name: a NUL or a lone surrogate makes it unusable, an escaped backslash
// followed by the same letters does not; a whole name comes back as the UTF-8 the page's string holds.
TEST(CommandName, WholeOnlyWithoutNulOrLoneSurrogate) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {R"("voice_platform")", "voice_platform"},
        {R"("plugin:event|emit")", "plugin:event|emit"},
        {R"("")", ""},
        {"\"caf\xC3\xA9 \xF0\x9F\x98\x80\"",
         "caf\xC3\xA9 \xF0\x9F\x98\x80"},  // a valid pair travels unescaped
        {R"("tab\there\u0001")", "tab\there\x01"},
        {R"("q\"b\\s\/n\nr\rf\fb\b")", "q\"b\\s/n\nr\rf\fb\b"},
        {R"("\u00e9\u20AC")", "\xC3\xA9\xE2\x82\xAC"},
        {R"("back\\u0000slash")", "back\\u0000slash"},
        {R"("back\\ud800slash")", "back\\ud800slash"},
        {R"("voice_platform\u0000x")", std::nullopt},
        {R"("voice_platform\ud800")", std::nullopt},
        {R"("voice_platform\udfff")", std::nullopt},
        {R"("\uDBFFtail")", std::nullopt},
        {R"("\\\u0000")", std::nullopt},
        // Not what the serialiser writes: refused rather than guessed at.
        {R"("cut\u00")", std::nullopt},
        {R"("bad\u00zz")", std::nullopt},
        {R"("odd\x41")", std::nullopt},
        {R"("trailing\")", std::nullopt},
        {R"(unquoted)", std::nullopt},
        {R"(")", std::nullopt},
        {R"("a"b")", std::nullopt},  // a bare quote would end the string
        {R"(""")", std::nullopt},
        {"\"tab\there\"", std::nullopt},  // control characters are always escaped
        {"\"nl\n\"", std::nullopt},
    };
    for (const auto& [json, name] : cases) EXPECT_EQ(quelt::detail::whole_name_from_json(json), name) << json;
}
