/*
 * Exercises the single-instance guard end to end: helper processes sharing a runtime directory
 * elect one primary through a lock file, and later launches pass their arguments and working
 * directory over a Unix socket and end as handed over. Raw sockets and HangingUpPrimary play
 * misbehaving peers and primaries, sending length-framed requests and reading the one-byte answer.
 * The InProcessPrimary fixture holds the guard in this process and sends each delivered launch
 * into a channel, so tests can check what arrived and what did not. Tests that switch users fork
 * and run only as root.
 */
#include "single_instance/single_instance.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "process_test_support.hpp"
#include "quelt/channel.hpp"

namespace quelt {
namespace {

using corvel::test::collect;
using corvel::test::next_stdout_line;
using corvel::test::TempDir;

// The tests find this identifier's files as com.corvel.lock and com.corvel.sock in the runtime
// directory.
constexpr const char* identifier = "com.corvel";

// Prepends the runtime directory and identifier to the helper's own arguments; a spawn failure is
// thrown so the test stops instead of using an empty child.
SpawnedChild start_helper(const std::filesystem::path& dir, std::vector<std::string> args = {},
                          std::optional<std::filesystem::path> cwd = std::nullopt) {
    args.insert(args.begin(), {dir.string(), identifier});
    auto spawned = spawn_child(ChildCommand{SINGLE_INSTANCE_HELPER, std::move(args), {}, std::move(cwd)});
    if (!spawned) throw std::runtime_error(spawned.error().message);
    return std::move(*spawned);
}

// Reverses the helper's hex fields: index 0 is the marker that keeps empty values visible and is
// skipped, then each pair of digits becomes one byte, so "x" gives an empty string and "x2f61"
// gives "/a".
std::string unhex(std::string_view field) {
    std::string out;
    for (std::size_t i = 1; i + 1 < field.size() + 1 && i + 1 <= field.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(std::string(field.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

// A "launch ..." line of the helper, decoded.
LaunchRequest parse_launch(const std::string& line) {
    // Splits at each single space and keeps empty fields; because the loop runs while at is at
    // most the size, a trailing space adds an empty last field. "launch x2f x61" gives cwd "/" and
    // the one argument "a".
    std::vector<std::string> fields;
    std::size_t at = 0;
    while (at <= line.size()) {
        std::size_t space = line.find(' ', at);
        if (space == std::string::npos) space = line.size();
        fields.push_back(line.substr(at, space - at));
        at = space + 1;
    }
    // A malformed line records a failure but still returns a value, so the caller's own checks go
    // on and report their mismatches.
    if (fields.empty() || fields[0] != "launch" || fields.size() < 2) {
        ADD_FAILURE() << "not a launch line: " << line;
        return {};
    }
    LaunchRequest request;
    request.cwd = unhex(fields[1]);
    for (std::size_t i = 2; i < fields.size(); ++i) request.args.push_back(unhex(fields[i]));
    return request;
}

// The zero-initialised address keeps a terminating zero, since strncpy copies at most one byte
// fewer than sun_path holds; a longer path is cut short.
sockaddr_un address_of(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

// Returns a connected stream socket, or -1 when nothing accepts on the path.
int connect_to(const std::filesystem::path& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto address = address_of(path);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    timeval limit{30, 0};  // keeps a broken listener from hanging the test
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
}

// Prefixes the body with its length as four big-endian bytes, the framing HangingUpPrimary reads
// back; a 300-byte body gets 00 00 01 2c in front.
std::string framed(const std::string& body) {
    std::string message;
    auto size = static_cast<std::uint32_t>(body.size());
    for (int shift = 24; shift >= 0; shift -= 8) message.push_back(static_cast<char>((size >> shift) & 0xff));
    return message + body;
}

// What the primary answered before closing: "A", "" (closed without an answer, or reset because the
// request was left unread), or "?" on another read error.
std::string answer_of(int fd) {
    char byte;
    ssize_t got = ::recv(fd, &byte, 1, 0);
    if (got == 1) return std::string(1, byte);
    // A timeout from the receive limit set in connect_to leaves errno other than ECONNRESET and so
    // reads as "?".
    return got == 0 || errno == ECONNRESET ? "" : "?";
}

// Holds the lock and listens on the socket as a primary does, but hangs up on every launch without an
// answer, as a primary does with the launches it has not answered when it lets go of its lock.
class HangingUpPrimary {
public:
    // Uses the lock and socket names the guard uses, so a real launch in this directory meets a
    // held lock and a listener here.
    explicit HangingUpPrimary(const std::filesystem::path& dir)
        : socket_path_(dir / "com.corvel.sock"),
          lock_(::open((dir / "com.corvel.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)),
          listening_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        auto address = address_of(socket_path_);
        // The steps short-circuit, so ready_ is true only if the lock was taken without waiting,
        // the socket was bound and it listens with a backlog of four.
        ready_ = ::flock(lock_, LOCK_EX | LOCK_NB) == 0 &&
                 ::bind(listening_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(listening_, 4) == 0;
    }
    // Letting go on destruction frees the lock even when a test fails before calling let_go; a
    // second call closes nothing and only repeats the unlink.
    ~HangingUpPrimary() { let_go(); }
    bool ready() const { return ready_; }
    // Takes the next launch's whole request within `limit`, then closes the connection.
    bool hang_up_on_one(std::chrono::milliseconds limit) {
        pollfd entry{listening_, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(limit.count())) != 1) return false;
        int fd = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return false;
        // Bounds each read at five seconds so a client sending a partial request cannot stall the
        // caller.
        timeval bound{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        unsigned char header[4];
        bool whole = ::recv(fd, header, 4, MSG_WAITALL) == 4;
        // Rebuilds the big-endian length written by framed; if the header was not read whole, body
        // stays empty and the short-circuit below skips the second read.
        std::size_t size = (std::size_t{header[0]} << 24) | (std::size_t{header[1]} << 16) |
                           (std::size_t{header[2]} << 8) | header[3];
        std::string body(whole ? size : 0, '\0');
        whole = whole && ::recv(fd, body.data(), size, MSG_WAITALL) == static_cast<ssize_t>(size);
        ::close(fd);
        // Closing without writing a byte is the hang-up the client sees as no answer; the result
        // only says whether the whole request was consumed first.
        return whole;
    }
    // Closing the lock descriptor releases its flock lock, and the unlink removes the socket file
    // so a later primary can bind the same path.
    void let_go() {
        if (listening_ >= 0) ::close(listening_);
        if (lock_ >= 0) ::close(lock_);
        listening_ = lock_ = -1;
        ::unlink(socket_path_.c_str());
    }

private:
    std::filesystem::path socket_path_;
    int lock_;
    int listening_;
    bool ready_ = false;
};

TEST(SingleInstance, PrimaryReceivesTheSecondLaunchsArgumentsAndWorkingDirectory) {
    TempDir runtime, elsewhere;
    auto primary = start_helper(runtime.path());
    // Waiting for "primary" fixes the roles before the second launch starts, so it cannot race for
    // the lock.
    ASSERT_EQ(next_stdout_line(primary.events), "primary");

    // The arguments hold an empty one, a space, raw bytes and a newline, all of which the helper's
    // hex fields carry unchanged.
    std::vector<std::string> args{"--assistant", "", "two words", "\xff\xfe", "line\nbreak"};
    auto second = start_helper(runtime.path(), args, elsewhere.path());
    auto second_output = collect(second.events);
    EXPECT_EQ(second_output.out, std::vector<std::string>{"handed-over"});
    EXPECT_EQ(second_output.terminated->code, 0);

    auto line = next_stdout_line(primary.events);
    ASSERT_TRUE(line);
    auto launch = parse_launch(*line);
    EXPECT_EQ(launch.cwd, elsewhere.path().string());
    // The helper puts its own program path before its arguments, so one more entry arrives than
    // was passed.
    ASSERT_EQ(launch.args.size(), args.size() + 1);
    EXPECT_EQ(launch.args[0], SINGLE_INSTANCE_HELPER);
    EXPECT_EQ(std::vector<std::string>(launch.args.begin() + 1, launch.args.end()), args);

    // Ending the primary's standard input makes it drop its guard and print "released", after
    // which the socket file must be gone.
    primary.child->close_stdin();
    auto rest = collect(primary.events);
    EXPECT_EQ(rest.out, std::vector<std::string>{"released"});
    EXPECT_EQ(rest.terminated->code, 0);
    EXPECT_FALSE(std::filesystem::exists(runtime.path() / "com.corvel.sock"));
}

TEST(SingleInstance, LaunchesStartedTogetherElectExactlyOnePrimary) {
    TempDir runtime;
    // All six start at once and race for the lock; each prints exactly one of "primary" or
    // "handed-over" as its first line.
    constexpr int launches = 6;
    std::vector<SpawnedChild> helpers;
    for (int i = 0; i < launches; ++i)
        helpers.push_back(start_helper(runtime.path(), {"launch-" + std::to_string(i)}));
    int primary_index = -1;
    for (int i = 0; i < launches; ++i) {
        auto first = next_stdout_line(helpers[i].events);
        ASSERT_TRUE(first);
        if (*first == "primary") {
            EXPECT_EQ(primary_index, -1) << "two primaries";
            primary_index = i;
        } else {
            EXPECT_EQ(*first, "handed-over");
        }
    }
    ASSERT_NE(primary_index, -1);
    auto& primary = helpers[primary_index];
    std::vector<std::string> received;
    // One launch line arrives for each of the other five; index 1 is the first passed argument,
    // since index 0 is the program path.
    for (int i = 0; i < launches - 1; ++i) {
        auto line = next_stdout_line(primary.events);
        ASSERT_TRUE(line);
        received.push_back(parse_launch(*line).args.at(1));
    }
    // Launches arrive in no fixed order, so the received list is sorted; the expected list, built
    // in index order, is already sorted.
    std::sort(received.begin(), received.end());
    std::vector<std::string> expected;
    for (int i = 0; i < launches; ++i) {
        if (i != primary_index) expected.push_back("launch-" + std::to_string(i));
    }
    EXPECT_EQ(received, expected);
    primary.child->close_stdin();
    for (auto& helper : helpers) EXPECT_EQ(collect(helper.events).terminated->code, 0);
}

TEST(SingleInstance, StaleSocketFromACrashedPrimaryIsReplaced) {
    TempDir runtime;
    auto socket_path = runtime.path() / "com.corvel.sock";
    {
        // Binding creates the socket file and closing leaves it with no listener, the state a
        // primary that died without cleanup leaves behind.
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        auto address = address_of(socket_path);
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);  // the socket file stays, with nobody behind it
    }
    auto primary = start_helper(runtime.path());
    ASSERT_EQ(next_stdout_line(primary.events), "primary");
    // The second launch reaching the primary shows the primary bound a fresh socket at the stale
    // path.
    auto second = start_helper(runtime.path(), {"--asistente"});
    EXPECT_EQ(collect(second.events).out, std::vector<std::string>{"handed-over"});
    auto line = next_stdout_line(primary.events);
    ASSERT_TRUE(line);
    EXPECT_EQ(parse_launch(*line).args.at(1), "--asistente");
    primary.child->close_stdin();
    collect(primary.events);
}

TEST(SingleInstance, SecondLaunchFailsClearlyWhenThePrimaryDoesNotAnswer) {
    TempDir runtime;
    auto primary = start_helper(runtime.path());
    ASSERT_EQ(next_stdout_line(primary.events), "primary");
    // A stopped primary keeps its socket open while nothing reads from it, so a connecting launch
    // waits for an answer that never comes.
    ASSERT_EQ(::kill(primary.child->pid(), SIGSTOP), 0);
    // The signal lands asynchronously; wait until every thread of the primary has actually stopped.
    siginfo_t stopped{};
    // WNOWAIT observes the stop without consuming the state change, so the child's status can
    // still be collected later.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(primary.child->pid()), &stopped, WSTOPPED | WNOWAIT), 0);

    auto second = start_helper(runtime.path(), {"--assistant"});
    auto output = collect(second.events);
    // The primary resumes only after the second launch has already exited.
    ASSERT_EQ(::kill(primary.child->pid(), SIGCONT), 0);
    EXPECT_EQ(output.terminated->code, 1);
    EXPECT_TRUE(output.out.empty());
    ASSERT_EQ(output.err.size(), 1u);
    EXPECT_NE(output.err[0].find("error: another instance is running, but it did not take this launch"),
              std::string::npos)
        << output.err[0];
    EXPECT_NE(output.err[0].find("no answer within 5 s"), std::string::npos) << output.err[0];

    // The launch that was reported as failed is not acted on later by the woken primary.
    primary.child->close_stdin();
    auto rest = collect(primary.events);
    EXPECT_EQ(rest.out, std::vector<std::string>{"released"});
}

TEST(SingleInstance, SecondLaunchFailsWhenTheLockIsHeldButNothingListens) {
    TempDir runtime;
    int lock = ::open((runtime.path() / "com.corvel.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // flock locks belong to the open file, so this separately opened descriptor also blocks the
    // guard inside this same process.
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    auto acquired =
        acquire_single_instance(runtime.path(), identifier, {{"corvel"}, "/"}, [](LaunchRequest) {});
    ::close(lock);
    ASSERT_FALSE(acquired);
    EXPECT_NE(acquired.error().message.find("nothing answers on"), std::string::npos)
        << acquired.error().message;
}

// The lock is let go an instant after the hang-up: the launch tries again and becomes the primary.
TEST(SingleInstance, ALaunchHungUpOnByAPrimaryThatLetsGoBecomesThePrimary) {
    TempDir runtime;
    HangingUpPrimary exiting(runtime.path());
    ASSERT_TRUE(exiting.ready());
    auto second = start_helper(runtime.path(), {"--assistant"});
    // The helper's request is read in full and hung up on before the lock goes, so the helper must
    // retry to become primary.
    ASSERT_TRUE(exiting.hang_up_on_one(std::chrono::seconds(30)));
    exiting.let_go();
    EXPECT_EQ(next_stdout_line(second.events), "primary");
    second.child->close_stdin();
    EXPECT_EQ(collect(second.events).out, std::vector<std::string>{"released"});
}

TEST(SingleInstance, ALaunchAlwaysHungUpOnFailsClearlyAfterTheConnectLimit) {
    TempDir runtime;
    HangingUpPrimary stuck(runtime.path());
    ASSERT_TRUE(stuck.ready());
    // Both values are shared with the server thread, hence atomic.
    std::atomic<bool> done = false;
    std::atomic<int> hung_up = 0;
    // Polling in 50 ms slices lets the thread notice done soon after the acquire returns.
    std::thread server([&] {
        while (!done.load()) hung_up += stuck.hang_up_on_one(std::chrono::milliseconds(50)) ? 1 : 0;
    });
    auto started = std::chrono::steady_clock::now();
    auto acquired =
        acquire_single_instance(runtime.path(), identifier, {{"corvel"}, "/"}, [](LaunchRequest) {});
    auto took = std::chrono::steady_clock::now() - started;
    done = true;
    server.join();
    ASSERT_FALSE(acquired);
    EXPECT_NE(
        acquired.error().message.find("closes the connection on this launch without an answer, for 2 s"),
        std::string::npos)
        << acquired.error().message;
    // The acquire retries for the whole two-second limit, and more than one hang-up shows it
    // reconnected rather than failing at once.
    EXPECT_GE(took, std::chrono::seconds(2));
    EXPECT_GT(hung_up.load(), 1);  // it kept trying in the meantime
}

TEST(SingleInstance, MissingRuntimeDirectoryIsAClearError) {
    TempDir runtime;
    // The runtime directory does not exist, so the lock file cannot be opened.
    auto acquired = acquire_single_instance(runtime.path() / "absent", identifier, {{"corvel"}, "/"},
                                            [](LaunchRequest) {});
    ASSERT_FALSE(acquired);
    EXPECT_NE(acquired.error().message.find("cannot open the lock file"), std::string::npos)
        << acquired.error().message;
}

// Holds the primary inside the test process and sends each launch its callback receives into the
// channel. Members are destroyed in reverse order, so the guard goes before the channel and the
// runtime directory.
class InProcessPrimary : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambda captures its own copy of the sender rather than a reference into the fixture.
        auto acquired =
            acquire_single_instance(runtime.path(), identifier, {{"corvel"}, "/"},
                                    [tx = launches_tx](LaunchRequest request) { tx.send(request); });
        ASSERT_TRUE(acquired) << acquired.error().message;
        // The runtime directory is fresh, so this process must become primary, not hand over.
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<SingleInstanceGuard>>(*acquired));
        guard = std::move(std::get<0>(*acquired));
    }
    TempDir runtime;
    std::pair<Sender<LaunchRequest>, Receiver<LaunchRequest>> channel = make_channel<LaunchRequest>();
    Sender<LaunchRequest>& launches_tx = channel.first;
    Receiver<LaunchRequest>& launches = channel.second;
    std::unique_ptr<SingleInstanceGuard> guard;
};

TEST_F(InProcessPrimary, BadPeersAreDroppedAndALaterLaunchStillArrives) {
    auto socket_path = runtime.path() / "com.corvel.sock";
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Each case breaks the request differently: a header claiming 0x7fffffff bytes, a whole frame
    // whose body the decoder rejects, and half a header then end of stream.
    const Case bad[] = {
        {"oversized", std::string("\x7f\xff\xff\xff", 4)},
        {"undecodable", framed("\xff\xff\xff\xff")},
        {"closed_midway", std::string("\0\0", 2)},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        int fd = connect_to(socket_path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(c.bytes.size()));
        ::shutdown(fd, SHUT_WR);
        // Shutting down the write side ends the stream, so in each case the primary has all the
        // bytes and must close without answering.
        EXPECT_EQ(answer_of(fd), "");
        ::close(fd);
    }
    // A peer that starts a request and then stalls holds the listener only for a bounded time.
    int stalled = connect_to(socket_path);
    ASSERT_GE(stalled, 0);
    ASSERT_EQ(::send(stalled, "\0\0", 2, MSG_NOSIGNAL), 2);

    // The real launch must still be handed over while the stalled peer holds its connection.
    auto second = start_helper(runtime.path(), {"--assistant"});
    EXPECT_EQ(collect(second.events).out, std::vector<std::string>{"handed-over"});
    auto launch = launches.recv_for(std::chrono::seconds(30));
    ASSERT_TRUE(launch);
    EXPECT_EQ(launch->args.at(1), "--assistant");
    // The stalled peer is eventually closed on; reaching the 30-second receive limit instead would
    // read as "?".
    EXPECT_EQ(answer_of(stalled), "");
    ::close(stalled);
    // None of the bad peers produced a launch.
    EXPECT_FALSE(launches.try_recv());
}

// Idle peers are served beside a real launch, not before it: the launch is answered while they are still
// waiting, and more of them than the listener reads at once only push the oldest out.
TEST_F(InProcessPrimary, IdleConnectionsDoNotHoldUpALaunch) {
    auto socket_path = runtime.path() / "com.corvel.sock";
    std::vector<int> idle;
    for (int i = 0; i < 70; ++i) {
        int fd = connect_to(socket_path);
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    // One has started a request and stalls; it is among the newest, since the oldest may be pushed out by
    // now.
    ASSERT_EQ(::send(idle[60], "\0\0", 2, MSG_NOSIGNAL), 2);
    int fd = connect_to(socket_path);
    ASSERT_GE(fd, 0);
    std::string message = framed(encode_launch_request({{"corvel", "--assistant"}, "/"}));
    ASSERT_EQ(::send(fd, message.data(), message.size(), MSG_NOSIGNAL), static_cast<ssize_t>(message.size()));
    // The launch is answered while the idle peers and the stalled one are still open.
    EXPECT_EQ(answer_of(fd), "A");
    ::close(fd);
    // The newest idle peer is still connected: nothing waited for its time limit first.
    char byte;
    // A non-blocking receive failing with EAGAIN means the connection is open with no data; a
    // closed one would return 0.
    EXPECT_EQ(::recv(idle.back(), &byte, 1, MSG_DONTWAIT), -1);
    EXPECT_EQ(errno, EAGAIN);
    auto launch = launches.recv_for(std::chrono::seconds(30));
    ASSERT_TRUE(launch);
    EXPECT_EQ(launch->args, (std::vector<std::string>{"corvel", "--assistant"}));
    for (int idle_fd : idle) ::close(idle_fd);
}

TEST_F(InProcessPrimary, AnswersAWellFormedRequestWithAnAck) {
    int fd = connect_to(runtime.path() / "com.corvel.sock");
    ASSERT_GE(fd, 0);
    std::string message = framed(encode_launch_request({{"corvel", "--assistant"}, "/somewhere"}));
    ASSERT_EQ(::send(fd, message.data(), message.size(), MSG_NOSIGNAL), static_cast<ssize_t>(message.size()));
    // A well-formed frame is answered with "A", and its arguments and directory reach the callback
    // unchanged.
    EXPECT_EQ(answer_of(fd), "A");
    ::close(fd);
    auto launch = launches.recv_for(std::chrono::seconds(30));
    ASSERT_TRUE(launch);
    EXPECT_EQ(launch->args, (std::vector<std::string>{"corvel", "--assistant"}));
    EXPECT_EQ(launch->cwd, "/somewhere");
}

TEST_F(InProcessPrimary, AnExitingPrimaryRefusesLaunchesWhichThenTakeOverOnceItIsGone) {
    // Once refusing, the primary answers "R" instead of "A", and the refused request is not
    // delivered.
    guard->refuse_launches();
    int fd = connect_to(runtime.path() / "com.corvel.sock");
    ASSERT_GE(fd, 0);
    std::string message = framed(encode_launch_request({{"corvel"}, "/"}));
    ASSERT_EQ(::send(fd, message.data(), message.size(), MSG_NOSIGNAL), static_cast<ssize_t>(message.size()));
    EXPECT_EQ(answer_of(fd), "R");
    ::close(fd);

    // A real launch waits for the lock instead of ending as handed over ...
    auto second = start_helper(runtime.path(), {"--assistant"});
    // Still running after half a second shows the helper waits instead of handing over or failing.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(second.child->reaped());
    // ... and becomes the primary as soon as this one lets go.
    guard.reset();
    EXPECT_EQ(next_stdout_line(second.events), "primary");
    EXPECT_FALSE(launches.try_recv());
    second.child->close_stdin();
    collect(second.events);
}

TEST_F(InProcessPrimary, RefusesAPeerOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    auto socket_path = runtime.path() / "com.corvel.sock";
    // Opening the directory and socket to everyone lets the other user connect at all, so only the
    // primary's own check can refuse it.
    ASSERT_EQ(::chmod(runtime.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(socket_path.c_str(), 0777), 0);
    std::string message = framed(encode_launch_request({{"corvel", "--assistant"}, "/"}));
    auto address = address_of(socket_path);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The group is dropped before the user, since a process no longer root cannot change its
    // group; the distinct exit codes mark the failing step, and 13 marks an answer received.
    if (pid == 0) {
        // Only plain system calls here: the forked copy of a threaded process.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(11);
        timeval limit{30, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        // The primary may hang up before, during or after our request; only an answer would be wrong.
        ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
        char byte;
        ssize_t got = ::recv(fd, &byte, 1, 0);
        ::_exit(got == 1 ? 13 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The refused peer's request never reached the callback.
    EXPECT_FALSE(launches.try_recv());
}

TEST_F(InProcessPrimary, DestroyingTheGuardRemovesTheSocketAndFreesTheLock) {
    auto socket_path = runtime.path() / "com.corvel.sock";
    EXPECT_TRUE(std::filesystem::is_socket(socket_path));
    // Resetting the guard must remove the socket file and release the lock, so acquiring again in
    // this process makes it primary.
    guard.reset();
    EXPECT_FALSE(std::filesystem::exists(socket_path));
    auto again = acquire_single_instance(runtime.path(), identifier, {{"corvel"}, "/"}, [](LaunchRequest) {});
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_TRUE(std::holds_alternative<std::unique_ptr<SingleInstanceGuard>>(*again));
}

TEST(SingleInstance, SecondLaunchRefusesAPrimaryOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    TempDir runtime;
    auto lock_path = runtime.path() / "com.corvel.lock";
    auto address = address_of(runtime.path() / "com.corvel.sock");
    // ready tells the test the other primary listens; hold keeps the child alive until the test
    // closes its write end and the child's read returns.
    int ready[2], hold[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // Each side closes the pipe ends it does not use, so the test's copy is the last write end of
    // hold and the child sees end of file when it closes.
    if (pid == 0) {
        // Only plain system calls here: the forked copy of a threaded process.
        ::close(ready[0]);
        ::close(hold[1]);
        int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT, 0600);
        if (lock < 0 || ::flock(lock, LOCK_EX) != 0) ::_exit(10);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(11);
        // A listening socket carries the credentials of the process at listen() time.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(12);
        if (::listen(fd, 4) != 0) ::_exit(13);
        (void)!::write(ready[1], "r", 1);
        char byte;
        (void)!::read(hold[0], &byte, 1);  // until the test closes its end
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    char byte;
    // If the child exits early this read returns 0, because the test closed its own write end, and
    // the assertion fails instead of hanging.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    auto acquired =
        acquire_single_instance(runtime.path(), identifier, {{"corvel"}, "/"}, [](LaunchRequest) {});
    ::close(hold[1]);
    ::close(ready[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_FALSE(acquired);
    // The guard must refuse a listener whose credentials show another user, and name that user's
    // uid.
    EXPECT_NE(acquired.error().message.find("the peer runs as user 65534"), std::string::npos)
        << acquired.error().message;
}

}  // namespace
}  // namespace quelt
