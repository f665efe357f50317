/*
 * Checks that starts_startup_update is true only for the label "main" with a Finished load, and
 * false for a Started event, for other windows and for "Main" with another case.
 */
#include "update/startup_update_start.hpp"

#include <gtest/gtest.h>

namespace {

using Kind = quelt::PageLoadEvent::Kind;

TEST(StartupUpdateStart, OnlyMainFinishingALoadStartsTheCheck) {
    const struct {
        const char* label;
        Kind kind;
        bool starts;
    } cases[] = {
        {"main", Kind::Finished, true},    {"main", Kind::Started, false},
        {"mascot", Kind::Finished, false}, {"assistant", Kind::Finished, false},
        {"Main", Kind::Finished, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(corvel::starts_startup_update(c.label, c.kind), c.starts);
    }
}

}  // namespace
