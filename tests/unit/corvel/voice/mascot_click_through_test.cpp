/*
 * Tests voice_set_mascot_hit_rects, the command that stores the mascot's hit rectangles and starts
 * a hover poller, and mascot_hover_poller itself. Each test sets the click-through environment
 * variable through ScopedEnv and builds a VoiceTestApp. It then reads the shared hit state under
 * its lock: the stored rects, poller_running and click_through. All tests except the last pass a
 * StarterSpy starter, so no poller body runs; the last uses the default starter and runs a real
 * poller thread.
 */
#include "voice/mascot_click_through.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "scoped_env.hpp"
#include "voice_test_app.hpp"

namespace {

using corvel::HitRect;
using corvel::test::ScopedEnv;
using corvel::test::VoiceTestApp;

// Records each poller start and keeps the body from running.
struct StarterSpy {
    int starts = 0;
    bool succeed = true;
    // The starter drops the body, counts the call and returns succeed, so a test can make the
    // start fail.
    corvel::PollerStarter starter() {
        return [this](std::function<void()>) {
            ++starts;
            return succeed;
        };
    }
};

const std::vector<HitRect> kOne = {{0, 0, 128, 150}};

TEST(MascotClickThrough, WithoutTheExactSwitchNothingIsStoredAndNoPollerStarts) {
    // Any value other than the exact "1" used below leaves the feature off, including empty,
    // padded and non-UTF-8 values. Then every call succeeds, even with five rectangles or a zero
    // width, and nothing is stored.
    for (std::optional<std::string> value :
         std::vector<std::optional<std::string>>{std::nullopt, "", "0", "11", "true", " 1", "1 ", "\xff"}) {
        ScopedEnv env(corvel::kClickThroughVariable, value);
        VoiceTestApp t;
        StarterSpy spy;
        const std::vector<HitRect> five(5, HitRect{0, 0, 1, 1});
        for (const auto& rects : {kOne, five, std::vector<HitRect>{{0, 0, 0, 1}}}) {
            EXPECT_TRUE(corvel::voice_set_mascot_hit_rects(t.app, rects, spy.starter()))
                << value.value_or("unset");
        }
        auto hit = t.voice->hit.lock();
        EXPECT_TRUE(hit->rects.empty());
        EXPECT_FALSE(hit->poller_running);
        EXPECT_EQ(spy.starts, 0);
    }
}

// On Wayland the call succeeds but stores nothing and starts no poller, even with the variable set
// to "1".
TEST(MascotClickThrough, OnWaylandNothingChanges) {
    ScopedEnv env(corvel::kClickThroughVariable, "1");
    VoiceTestApp t(/*wayland=*/true);
    StarterSpy spy;
    EXPECT_TRUE(corvel::voice_set_mascot_hit_rects(t.app, kOne, spy.starter()));
    EXPECT_TRUE(t.voice->hit.lock()->rects.empty());
    EXPECT_EQ(spy.starts, 0);
}

// A valid list is stored first. Each refused list answers voice_hit_rects_invalid and leaves that
// stored list as it was, neither cleared nor partly replaced.
TEST(MascotClickThrough, TooManyOrBadRectanglesAreRefusedAndChangeNothing) {
    ScopedEnv env(corvel::kClickThroughVariable, "1");
    VoiceTestApp t;
    StarterSpy spy;
    ASSERT_TRUE(corvel::voice_set_mascot_hit_rects(t.app, kOne, spy.starter()));
    for (const auto& bad : {std::vector<HitRect>(5, HitRect{0, 0, 1, 1}), std::vector<HitRect>{{0, 0, 1, 0}},
                            std::vector<HitRect>{{0, 0, 1, 1}, {0, 0, -1, 1}}}) {
        auto answer = corvel::voice_set_mascot_hit_rects(t.app, bad, spy.starter());
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().message, "voice_hit_rects_invalid");
    }
    auto hit = t.voice->hit.lock();
    ASSERT_EQ(hit->rects.size(), 1u);
    EXPECT_EQ(hit->rects[0].width, 128);
}

// Three calls start one poller because it is already marked running after the first; each call
// replaces the stored list, so the last one remains.
TEST(MascotClickThrough, OnePollerForRepeatedListsWhichReplaceTheStoredOne) {
    ScopedEnv env(corvel::kClickThroughVariable, "1");
    VoiceTestApp t;
    StarterSpy spy;
    const std::vector<HitRect> four(4, HitRect{-10, -5, 40, 30});
    ASSERT_TRUE(corvel::voice_set_mascot_hit_rects(t.app, kOne, spy.starter()));
    ASSERT_TRUE(corvel::voice_set_mascot_hit_rects(t.app, four, spy.starter()));
    ASSERT_TRUE(corvel::voice_set_mascot_hit_rects(t.app, kOne, spy.starter()));
    EXPECT_EQ(spy.starts, 1);
    auto hit = t.voice->hit.lock();
    EXPECT_TRUE(hit->poller_running);
    EXPECT_EQ(hit->rects.size(), 1u);
    EXPECT_FALSE(hit->click_through);  // only the poller switches the window on
}

// A failed start leaves poller_running false, so the next call tries again, which is why starts
// reaches 2.
TEST(MascotClickThrough, APollerThatCannotStartIsNotClaimed) {
    ScopedEnv env(corvel::kClickThroughVariable, "1");
    VoiceTestApp t;
    StarterSpy spy;
    spy.succeed = false;
    auto answer = corvel::voice_set_mascot_hit_rects(t.app, kOne, spy.starter());
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, "voice_hit_rects_invalid");
    EXPECT_FALSE(t.voice->hit.lock()->poller_running);
    spy.succeed = true;
    EXPECT_TRUE(corvel::voice_set_mascot_hit_rects(t.app, kOne, spy.starter()));
    EXPECT_EQ(spy.starts, 2);
    EXPECT_TRUE(t.voice->hit.lock()->poller_running);
}

// An empty list turns click_through off without starting a poller. A request is posted only when a
// window labelled mascot exists, and it is queued but never run here.
TEST(MascotClickThrough, AnEmptyListSwitchesClickThroughOffEvenWithoutAMascot) {
    ScopedEnv env(corvel::kClickThroughVariable, "1");
    for (bool with_mascot : {false, true}) {
        VoiceTestApp t;
        if (with_mascot) t.add_window("mascot");
        StarterSpy spy;
        t.voice->hit.lock()->click_through = true;
        EXPECT_TRUE(corvel::voice_set_mascot_hit_rects(t.app, {}, spy.starter()));
        EXPECT_FALSE(t.voice->hit.lock()->click_through);
        // The mascot is asked to take the pointer again, by a request posted to the main thread.
        EXPECT_EQ(t.posted_count(), with_mascot ? 1u : 0u);
        EXPECT_EQ(spy.starts, 0);
    }
}

// After mark_failed, both a list and an empty list are answered with the invalid error, and no
// poller is started.
TEST(MascotClickThrough, AMarkedLockRefusesEveryStoringCall) {
    ScopedEnv env(corvel::kClickThroughVariable, "1");
    VoiceTestApp t;
    StarterSpy spy;
    t.voice->hit.mark_failed();
    for (const auto& rects : {kOne, std::vector<HitRect>{}}) {
        auto answer = corvel::voice_set_mascot_hit_rects(t.app, rects, spy.starter());
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().message, "voice_hit_rects_invalid");
    }
    EXPECT_EQ(spy.starts, 0);
}

// With no mascot window, the real poller clears poller_running and ends; the loop waits up to ten
// seconds for that.
TEST(MascotHoverPoller, EndsAndLetsGoWhenTheMascotIsMissingOrTheListEmpty) {
    ScopedEnv env(corvel::kClickThroughVariable, "1");
    VoiceTestApp t;
    ASSERT_TRUE(corvel::voice_set_mascot_hit_rects(t.app, kOne));  // the real thread; no "mascot" exists
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (t.voice->hit.lock()->poller_running && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(t.voice->hit.lock()->poller_running);

    t.add_window("mascot");
    // Marked running by hand so that the direct call, with a mascot present and an empty list, can
    // be seen to clear it.
    t.voice->hit.lock()->poller_running = true;
    t.voice->hit.lock()->rects.clear();
    corvel::mascot_hover_poller(t.app);  // returns at its first tick
    EXPECT_FALSE(t.voice->hit.lock()->poller_running);
}

}  // namespace
