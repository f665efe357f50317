/*
 * Checks the exact JSON of update progress payloads: the keys phase, version, downloaded and total
 * in that order, total as null when absent, full 64-bit counts and escaped quotes. Also checks
 * that emit_update_restarting delivers the same payload to every listening page and to native
 * listeners.
 */
#include "update/update_progress.hpp"

#include <gtest/gtest.h>

#include "test_core.hpp"
#include "toolkit_seams.hpp"

namespace {

using namespace corvel;

TEST(UpdateProgress, WireFormIsExact) {
    EXPECT_EQ(update_progress_payload({"downloading", "1.4.0", 0, std::nullopt}).dump(),
              R"({"phase":"downloading","version":"1.4.0","downloaded":0,"total":null})");
    // The largest 64-bit count is printed in full as an unsigned number.
    EXPECT_EQ(
        update_progress_payload({"downloading", "1.4.0", 18446744073709551615ull, 18446744073709551615ull})
            .dump(),
        R"({"phase":"downloading","version":"1.4.0","downloaded":18446744073709551615,)"
        R"("total":18446744073709551615})");
    EXPECT_EQ(update_progress_payload({"failed", "2.0.0-rc.1\"x", 0, std::nullopt}).dump(),
              R"({"phase":"failed","version":"2.0.0-rc.1\"x","downloaded":0,"total":null})");
}

TEST(UpdateProgress, PagesAndNativeListenersGetTheKeysInOrder) {
    corvel::test::TestCore t;
    quelt::AppHandle app{t.core};
    // Drains the scripts queued by setup, so the count below sees only those from the emit.
    corvel::test::take_evals();
    t.core->events.page_listen("main", std::string(kUpdateProgressEvent), 7);
    t.core->events.page_listen("mascot", std::string(kUpdateProgressEvent), 8);
    std::vector<std::string> native;
    app.listen(std::string(kUpdateProgressEvent),
               [&](const quelt::EventPayload& p) { native.push_back(p.dump()); });

    emit_update_restarting("1.4.0", app);
    const std::string wire = R"({"phase":"restarting","version":"1.4.0","downloaded":0,"total":null})";
    auto evals = corvel::test::take_evals();
    // There is one script for each of the two listening pages.
    ASSERT_EQ(evals.size(), 2u);
    for (const auto& e : evals)
        EXPECT_NE(e.script.find(R"("payload":)" + wire + "}"), std::string::npos) << e.script;
    EXPECT_EQ(native, std::vector<std::string>{wire});
}

}  // namespace
