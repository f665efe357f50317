/*
 * Runs the idle-sleep assertion against a private dbus-daemon started for each test, with the fake
 * inhibitor child owning the logind or the screen saver name on it. SetUp points both bus
 * variables at an address with no socket behind it. Each test then points one of them at the
 * private bus, after the fake has printed "ready", so only the chosen service can be reached. The
 * fake's stdout lines, read one at a time, show what the assertion asked for and when it gave its
 * descriptor back. TearDown closes the fake's stdin to end it, kills the bus and removes the
 * temporary directory.
 */
#include "quelt/power_assertion.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "child_lines.hpp"
#include "quelt/child_process.hpp"

namespace quelt {
namespace {

// A unix socket path that does not exist, so every connection to it fails; the no-bus test expects
// this address in the error text.
constexpr const char* nowhere = "unix:path=/nonexistent";

using corvel::test::next_stdout_line;

// Waits (bounded) for the end of a child we stopped, so no process outlives the test.
void finish(SpawnedChild& spawned) {
    // recv_for gives an empty optional after 30 seconds without an event, which also ends the
    // loop; stdout lines and other events read on the way are dropped.
    while (auto event = spawned.events.recv_for(std::chrono::seconds(30))) {
        if (event->kind == ChildEvent::Kind::terminated) break;
    }
}

class PowerAssertionOnBus : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in the string's own buffer, so the filled-in string
        // is what is copied into dir.
        std::string pattern = (std::filesystem::temp_directory_path() / "quelt-bus-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        auto config = dir / "bus.conf";
        // A session-type bus listening on a socket inside the temporary directory, allowing any
        // name to be owned and any destination to be sent to, so the fake may claim a
        // system-service name on it.
        std::ofstream(config)
            << "<busconfig><type>session</type><listen>unix:path=" << (dir / "bus").string()
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
               "<allow own=\"*\"/></policy></busconfig>\n";
        // --print-address=1 makes the daemon print its address on stdout, read as its first line
        // below; --nofork keeps the daemon as this child, so TearDown can kill it.
        auto daemon = spawn_child(ChildCommand{
            "dbus-daemon", {"--nofork", "--print-address=1", "--config-file=" + config.string()}, {}, {}});
        ASSERT_TRUE(daemon) << daemon.error().message;
        bus = std::move(*daemon);
        auto address = next_stdout_line(bus->events);
        ASSERT_TRUE(address) << "dbus-daemon printed no address";
        // Both variables go to nowhere only after the address is known; a test points one at
        // bus_address once its fake owns its name.
        bus_address = *address;
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", nowhere, 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", nowhere, 1);
    }

    void TearDown() override {
        // The fake ends when its stdin closes, so closing it is enough; finish then waits for the
        // terminated event.
        if (fake) {
            fake->child->close_stdin();
            finish(*fake);
        }
        // The kill result is ignored because finish bounds the wait whether or not the kill
        // succeeded.
        if (bus) {
            (void)bus->child->kill();
            finish(*bus);
        }
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    void start_fake(const std::string& mode) {
        // Waiting for "ready" means the name is owned before any hold, so a test never races the
        // fake into a ServiceUnknown reply.
        auto started = spawn_child(ChildCommand{FAKE_INHIBITOR, {bus_address, mode}, {}, {}});
        ASSERT_TRUE(started) << started.error().message;
        fake = std::move(*started);
        ASSERT_EQ(next_stdout_line(fake->events), "ready");
    }

    std::filesystem::path dir;
    // Optional, so TearDown only stops what was started; an ASSERT that fails in SetUp or
    // start_fake leaves these empty.
    std::optional<SpawnedChild> bus, fake;
    std::string bus_address;
};

TEST_F(PowerAssertionOnBus, HoldsALogindIdleInhibitorUntilReleased) {
    start_fake("logind");
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_address.c_str(), 1);
    auto assertion = make_idle_sleep_assertion("Corvel", "Corvel remote access is active");
    auto held = assertion->hold();
    ASSERT_TRUE(held) << held.error().message;
    EXPECT_EQ(next_stdout_line(fake->events), "inhibit idle|Corvel|Corvel remote access is active|block");
    // The next line read is "released", which shows this second hold printed no second "inhibit"
    // line.
    ASSERT_TRUE(assertion->hold());  // already held: nothing new is asked
    assertion->release();
    EXPECT_EQ(next_stdout_line(fake->events), "released");
    assertion->release();  // nothing held: nothing happens
}

// Logind stays unreachable here, so success means the assertion turned to the session bus; release
// must send back the fake's cookie 42.
TEST_F(PowerAssertionOnBus, FallsBackToTheScreenSaverOnTheSessionBus) {
    start_fake("screensaver");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_address.c_str(), 1);
    auto assertion = make_idle_sleep_assertion("Corvel", "Corvel remote access is active");
    auto held = assertion->hold();
    ASSERT_TRUE(held) << held.error().message;
    EXPECT_EQ(next_stdout_line(fake->events), "inhibit Corvel|Corvel remote access is active");
    assertion->release();
    EXPECT_EQ(next_stdout_line(fake->events), "uninhibit 42");
}

TEST_F(PowerAssertionOnBus, ReleasesWhenDestroyed) {
    start_fake("logind");
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_address.c_str(), 1);
    auto assertion = make_idle_sleep_assertion("Corvel", "Corvel remote access is active");
    ASSERT_TRUE(assertion->hold());
    EXPECT_EQ(next_stdout_line(fake->events), "inhibit idle|Corvel|Corvel remote access is active|block");
    // Destroying a held assertion must give the descriptor back just as release does.
    assertion.reset();
    EXPECT_EQ(next_stdout_line(fake->events), "released");
}

// No fake is started, so nobody owns the logind name and the daemon answers ServiceUnknown; the
// session bus stays at nowhere, so the fallback fails too.
TEST_F(PowerAssertionOnBus, ReportsTheDbusErrorWhenNoInhibitorIsThere) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_address.c_str(), 1);
    auto held = make_idle_sleep_assertion("Corvel", "Corvel remote access is active")->hold();
    ASSERT_FALSE(held);
    EXPECT_NE(held.error().message.find("logind: "), std::string::npos) << held.error().message;
    EXPECT_NE(held.error().message.find("org.freedesktop.DBus.Error.ServiceUnknown"), std::string::npos)
        << held.error().message;
}

// The silent fake keeps the invocation referenced and never replies, so hold can only come back
// through its own call timeout.
TEST_F(PowerAssertionOnBus, GivesUpOnAnInhibitorThatNeverAnswers) {
    start_fake("silent");
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_address.c_str(), 1);
    auto held = make_idle_sleep_assertion("Corvel", "Corvel remote access is active")->hold();
    ASSERT_FALSE(held);
    EXPECT_EQ(next_stdout_line(fake->events), "ignored Inhibit");
    EXPECT_NE(held.error().message.find("Timeout"), std::string::npos) << held.error().message;
}

// Every hold connects to the bus and closes again; nothing of that may stay behind, granted or refused.
TEST_F(PowerAssertionOnBus, ManyHoldsKeepNoDescriptor) {
    // GDBus's shared worker thread, with its context, stops a moment after the last connection's end: the
    // count once it has been the same for 100 ms (bounded by 5 s).
    auto open_descriptors = [] {
        // The directory iterator holds a descriptor of its own while counting, but it does so in
        // every count, so comparisons between counts are unaffected.
        auto count = [] {
            return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                 std::filesystem::directory_iterator());
        };
        auto last = count();
        // Ends after five equal counts in a row (100 ms at 20 ms a step) or after 250 tries (5 s);
        // in both cases the last count is returned.
        for (int same = 0, tries = 0; same < 5 && tries < 250; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            auto now = count();
            same = now == last ? same + 1 : 0;
            last = now;
        }
        return last;
    };
    start_fake("logind");
    // First round: logind reachable, so holds are granted; second round: the system bus is at
    // nowhere, so every hold is refused.
    for (const char* system_bus : {bus_address.c_str(), nowhere}) {
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", system_bus, 1);
        // Refused too: the private bus has no screen saver.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_address.c_str(), 1);
        auto assertion = make_idle_sleep_assertion("Corvel", "Corvel remote access is active");
        // This first hold fixes the outcome every later hold must match, and it comes before the
        // baseline count.
        bool granted = assertion->hold().has_value();
        assertion->release();
        auto before = open_descriptors();
        for (int i = 0; i < 300; ++i) {
            EXPECT_EQ(assertion->hold().has_value(), granted);
            assertion->release();
        }
        EXPECT_EQ(open_descriptors(), before) << "system bus " << system_bus;
    }
}

TEST(PowerAssertion, FailsWithTheErrorTextWhenThereIsNoBusAtAll) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", nowhere, 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", nowhere, 1);
    auto held = make_idle_sleep_assertion("Corvel", "Corvel remote access is active")->hold();
    ASSERT_FALSE(held);
    const std::string& text = held.error().message;
    EXPECT_TRUE(text.starts_with("logind: cannot connect to unix:path=/nonexistent: ")) << text;
    EXPECT_NE(text.find("; screensaver: cannot connect to unix:path=/nonexistent: "), std::string::npos)
        << text;
}

TEST(PowerAssertion, NeverStartsASessionBusOfItsOwn) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", nowhere, 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    std::string pattern = (std::filesystem::temp_directory_path() / "quelt-nobus-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    ::setenv("XDG_RUNTIME_DIR", pattern.c_str(), 1);  // empty: no bus socket in it
    auto held = make_idle_sleep_assertion("Corvel", "Corvel remote access is active")->hold();
    // Removed before the ASSERT so an early return cannot leave the directory behind.
    std::filesystem::remove_all(pattern);
    ASSERT_FALSE(held);
    EXPECT_NE(held.error().message.find("screensaver: no session bus"), std::string::npos)
        << held.error().message;
}

}  // namespace
}  // namespace quelt
