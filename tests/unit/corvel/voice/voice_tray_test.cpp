/*
 * Exercises voice_set_tray and on_tray_menu_event against a fake tray component that logs every
 * request and can refuse any of them. Each test builds a VoiceTestApp and hands voice_set_tray a
 * fresh set of callbacks from the fake. It then checks the log, the configs passed to the build
 * step and whether the app's tray slot holds an icon. Switching on is expected to ask the language
 * once, make the three items in order, then the menu, then build. Switching off asks the fake to
 * remove the registration under the tray id. Menu events are checked by draining the tasks the app
 * queued for its main thread.
 */
#include "voice/voice_tray.hpp"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "voice_test_app.hpp"

namespace {

using corvel::test::VoiceTestApp;

// The interface language the fake component answers, and how often it was asked.
struct Language {
    bool spanish = false;
    // Counts calls to the language callback, so a test can tell whether a switch-on consulted it
    // again.
    int asked = 0;
};

// The tray component, faked: records what the voice tray asks for, and can fail at any step.
struct FakeTrayComponent {
    // "item <id> <text>", "menu", "build", "remove <id>", "released"; shared with the handles, which may
    // outlive the fake.
    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
    // An alias of *log, so tests read and clear the same vector that the release deleter appends
    // to.
    std::vector<std::string>& calls = *log;
    std::vector<quelt::TrayConfig> built;
    // Compared with items_made before it is incremented, so 0 fails the first item, 2 fails the
    // third, and -1 never matches.
    int fail_item_at = -1;  // the n-th item made (0-based) fails
    bool fail_menu = false;
    bool fail_build = false;
    // Set by a successful build and cleared by remove; remove answers nothing while it is false.
    bool registered = false;
    int items_made = 0;
    // Tests replace this before calling component(), because the language callback captures the
    // pointer held at that moment.
    std::shared_ptr<Language> language = std::make_shared<Language>();

    corvel::TrayComponent component() {
        // Most callbacks capture this, so the fake must outlive every use of the returned
        // component; only the deleter and the language callback keep their own shared pointers.
        return corvel::TrayComponent{
            [this](std::string id, std::string text, bool enabled,
                   std::optional<std::string> accelerator) -> quelt::Result<quelt::MenuItem> {
                calls.push_back("item " + id + " " + text);
                // Every item the voice tray asks for is expected to be enabled and to have no
                // accelerator.
                EXPECT_TRUE(enabled);
                EXPECT_FALSE(accelerator);
                // Example: with fail_item_at 2, items 0 and 1 are made and the quit item is
                // refused, so "menu" and "build" never reach the log.
                if (items_made++ == fail_item_at) return quelt::fail("item refused");
                return quelt::make_menu_item(std::move(id), std::move(text), enabled, std::move(accelerator));
            },
            [this](std::vector<quelt::MenuItem> items) -> quelt::Result<quelt::Menu> {
                calls.push_back("menu");
                if (fail_menu) return quelt::fail("menu refused");
                return quelt::make_menu(std::move(items));
            },
            [this](quelt::TrayConfig config) -> quelt::Result<quelt::TrayIcon> {
                calls.push_back("build");
                if (fail_build) return quelt::fail("no watcher");
                // Recorded only on success, so built.size() counts completed switch-ons.
                built.push_back(config);
                registered = true;
                // The native side reports when the last holder lets go.
                std::shared_ptr<void> native(new int(0), [log = log](void* p) {
                    delete static_cast<int*>(p);
                    log->push_back("released");
                });
                // Two holders now share native: the icon returned to the caller and the
                // registration kept here. "released" appears only after both are dropped.
                handle_.emplace(config.id, native);
                return quelt::TrayIcon(config.id, native);
            },
            [this](std::string_view id) -> std::optional<quelt::TrayIcon> {
                calls.push_back("remove " + std::string(id));
                if (!registered) return std::nullopt;
                registered = false;
                // Hands the registration out and leaves the slot empty, so a second remove gets
                // nothing.
                return std::exchange(handle_, std::nullopt);
            },
            [language = language](const std::filesystem::path& dir) {
                // The fake checks that the language is asked about the data directory the test app
                // is expected to pass.
                EXPECT_EQ(dir, std::filesystem::path("/nonexistent/data"));
                ++language->asked;
                return language->spanish;
            },
        };
    }

private:
    std::optional<quelt::TrayIcon> handle_;  // the registration under the id
};

TEST(VoiceTray, SwitchOnBuildsTheEnglishMenuAndKeepsTheHandle) {
    VoiceTestApp t;
    auto language = std::make_shared<Language>();
    FakeTrayComponent fake;
    fake.language = language;
    // The fake's language starts as English, so the expected texts are the English ones.
    ASSERT_TRUE(corvel::voice_set_tray(t.app, true, fake.component()));
    // The talk, open and quit items are made in that order, each before the menu that holds them,
    // and the build comes last.
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"item voice_talk Talk", "item voice_open Show window",
                                                    "item voice_quit Quit", "menu", "build"}));
    ASSERT_EQ(fake.built.size(), 1u);
    const auto& config = fake.built[0];
    EXPECT_EQ(config.id, "corvel-voice");
    EXPECT_EQ(config.tooltip, "Corvel");
    EXPECT_EQ(config.title, "");
    EXPECT_TRUE(config.menu_on_left_click);
    EXPECT_TRUE(config.on_menu_event);
    EXPECT_FALSE(config.icon);  // this application has no default window icon
    ASSERT_EQ(config.menu.items.size(), 3u);
    EXPECT_EQ(config.menu.items[2].id, "voice_quit");
    // After the call returns, the tray slot keeps the built icon.
    EXPECT_TRUE(t.voice->tray.lock()->has_value());
    EXPECT_EQ(language->asked, 1);
}

TEST(VoiceTray, SpanishTextsWhenTheInterfaceIsSpanish) {
    VoiceTestApp t;
    auto language = std::make_shared<Language>();
    language->spanish = true;
    FakeTrayComponent fake;
    fake.language = language;
    ASSERT_TRUE(corvel::voice_set_tray(t.app, true, fake.component()));
    EXPECT_EQ(fake.calls,
              (std::vector<std::string>{"item voice_talk Hablar", "item voice_open Mostrar ventana",
                                        "item voice_quit Salir", "menu", "build"}));
}

TEST(VoiceTray, ASecondSwitchOnBuildsNothingAndDoesNotAskTheLanguageAgain) {
    VoiceTestApp t;
    auto language = std::make_shared<Language>();
    FakeTrayComponent fake;
    fake.language = language;
    ASSERT_TRUE(corvel::voice_set_tray(t.app, true, fake.component()));
    // If the second call rebuilt anything, the switch to Spanish here would show in the item
    // texts.
    language->spanish = true;
    ASSERT_TRUE(corvel::voice_set_tray(t.app, true, fake.component()));
    EXPECT_EQ(fake.built.size(), 1u);
    EXPECT_EQ(language->asked, 1);
}

TEST(VoiceTray, SwitchOffReleasesTheHandleFirstThenRemovesTheRegistration) {
    VoiceTestApp t;
    FakeTrayComponent fake;
    ASSERT_TRUE(corvel::voice_set_tray(t.app, true, fake.component()));
    // Clearing the log leaves only what switching off asks for.
    fake.calls.clear();
    ASSERT_TRUE(corvel::voice_set_tray(t.app, false, fake.component()));
    // The icon goes only when the registration is let go too, after the shell's own handle.
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"remove corvel-voice", "released"}));
    EXPECT_FALSE(t.voice->tray.lock()->has_value());
}

TEST(VoiceTray, SwitchOffWithoutATrayAsksTheComponentNothing) {
    VoiceTestApp t;
    FakeTrayComponent fake;
    ASSERT_TRUE(corvel::voice_set_tray(t.app, false, fake.component()));
    // Without a kept icon, not even a remove is requested.
    EXPECT_TRUE(fake.calls.empty());
}

TEST(VoiceTray, OffThenOnFollowsTheLanguageOfThatMoment) {
    VoiceTestApp t;
    auto language = std::make_shared<Language>();
    FakeTrayComponent fake;
    fake.language = language;
    ASSERT_TRUE(corvel::voice_set_tray(t.app, true, fake.component()));
    ASSERT_TRUE(corvel::voice_set_tray(t.app, false, fake.component()));
    language->spanish = true;
    // The rebuild asks the language again, so the new menu takes the Spanish texts.
    ASSERT_TRUE(corvel::voice_set_tray(t.app, true, fake.component()));
    ASSERT_EQ(fake.built.size(), 2u);
    EXPECT_EQ(fake.built[1].menu.items[0].text, "Hablar");
}

TEST(VoiceTray, AnyFailedStepFailsAndTheNextCallStartsAgain) {
    struct Case {
        int fail_item_at;
        bool fail_menu;
        bool fail_build;
    };
    // In turn, the four cases refuse the first item, the third item, the menu and the build.
    for (const Case c :
         {Case{0, false, false}, Case{2, false, false}, Case{-1, true, false}, Case{-1, false, true}}) {
        VoiceTestApp t;
        auto language = std::make_shared<Language>();
        FakeTrayComponent fake;
        fake.language = language;
        fake.fail_item_at = c.fail_item_at;
        fake.fail_menu = c.fail_menu;
        fake.fail_build = c.fail_build;
        auto answer = corvel::voice_set_tray(t.app, true, fake.component());
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().message, "voice_tray_failed");
        // A failed attempt leaves the tray slot empty instead of holding a partial result.
        EXPECT_FALSE(t.voice->tray.lock()->has_value());
        fake.fail_item_at = -1;
        fake.fail_menu = fake.fail_build = false;
        fake.items_made = 0;
        ASSERT_TRUE(corvel::voice_set_tray(t.app, true, fake.component()));
        // Two asks, one per attempt: each failed case asked the language before it reached its
        // failing step.
        EXPECT_EQ(language->asked, 2);
        // Only the retry gets a successful build, because the refused build returns before it
        // records its config.
        EXPECT_EQ(fake.built.size(), 1u);
    }
}

TEST(VoiceTray, AMarkedLockFailsBothWays) {
    VoiceTestApp t;
    FakeTrayComponent fake;
    // Once the tray slot is marked as failed, both directions must refuse without touching the
    // component.
    t.voice->tray.mark_failed();
    for (bool enabled : {true, false}) {
        auto answer = corvel::voice_set_tray(t.app, enabled, fake.component());
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().message, "voice_tray_failed");
    }
    EXPECT_TRUE(fake.calls.empty());
}

TEST(VoiceTray, TheDefaultWindowIconIsHandedOver) {
    VoiceTestApp t;
    // Eight bytes make two RGBA pixels, which matches a width of 2 and a height of 1.
    static constexpr std::array<std::uint8_t, 8> pixels{255, 0, 0, 255, 0, 255, 0, 128};
    t.core->context.default_window_icon = quelt::RgbaImage{pixels.data(), 2, 1};
    FakeTrayComponent fake;
    ASSERT_TRUE(corvel::voice_set_tray(t.app, true, fake.component()));
    ASSERT_TRUE(fake.built[0].icon);
    // Pointer equality shows the config carries the app's own pixel buffer, not a copy.
    EXPECT_EQ(fake.built[0].icon->pixels, pixels.data());
    EXPECT_EQ(fake.built[0].icon->width, 2u);
}

TEST(VoiceTrayMenu, OnlyTheExactTalkIdActivates) {
    VoiceTestApp t;
    std::vector<nlohmann::json> activations;
    t.app.listen("corvel:voice-activate",
                 [&](const nlohmann::json& payload) { activations.push_back(payload); });
    // Wrong case, a trailing space, a prefix, a longer id, an empty id and the other menu ids must
    // all be ignored.
    for (const char* id :
         {"VOICE_TALK", "voice_talk ", "voice_tal", "voice_talkx", "", "voice_open", "other"})
        corvel::on_tray_menu_event(t.app, quelt::MenuEvent{id});
    // Events are delivered on the main thread: run what was queued for it.
    auto run_posted = [&] {
        // The queue is swapped out under the lock and the tasks run after the lock is released. A
        // task can therefore post again while this batch runs, and what it posts waits for the
        // next drain.
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard lock(*t.mutex);
            tasks.swap(*t.posted);
        }
        for (auto& task : tasks) task();
    };
    run_posted();
    // None of the near-miss ids reaches the listener.
    EXPECT_TRUE(activations.empty());
    corvel::on_tray_menu_event(t.app, quelt::MenuEvent{"voice_talk"});
    run_posted();
    ASSERT_EQ(activations.size(), 1u);
    // The payload names the tray as the source of the activation.
    EXPECT_EQ(activations[0], (nlohmann::json{{"source", "tray"}}));
}

}  // namespace
