#include "main/stderr_echo.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "quelt/named_thread.hpp"
#include "quelt/write_all.hpp"

namespace corvel {

struct StderrEcho::Shared {
    std::mutex mutex;
    std::condition_variable ready;
    std::string queued;        // guarded by mutex
    std::size_t unechoed = 0;  // lines not taken since the last report; guarded by mutex
    bool closed = false;       // guarded by mutex
    bool writing = false;      // the writer holds a batch; guarded by mutex
    std::chrono::steady_clock::time_point progress;  // the writer's last batch taken or bytes written

    // The writer has held a batch without writing anything for too long. Under the mutex.
    bool stuck() const {
        return writing && std::chrono::steady_clock::now() - progress > kStderrEchoStuckAfter;
    }
    void note_progress() {
        std::lock_guard lock(mutex);
        progress = std::chrono::steady_clock::now();
    }
};

namespace {

// How long the writer rests while a pipe has no room beyond the reserve: short, so that a reader that is
// only slower than the backend gets everything.
constexpr auto kFullPipePause = std::chrono::milliseconds(2);
constexpr int kPipeSize = 1024 * 1024;
constexpr std::size_t kEchoThreadStack = 256 * 1024;

struct Target {
    int fd;
    bool pipe;  // a private non-blocking descriptor of a pipe or FIFO, which we close
};

Target open_target(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode)) {
        // A description of our own: O_NONBLOCK on the shared one would change it for whoever else holds it.
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        int own = ::open(self.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (own >= 0) {
            // More room for bursts; the reader sees no difference. Refused above the system's limit.
            (void)::fcntl(own, F_SETPIPE_SZ, kPipeSize);
            return {own, true};
        }
    }
    return {fd, false};
}

// Free bytes of the pipe beyond the reserve, 0 when there are none.
std::size_t pipe_room(int fd) {
    const int size = ::fcntl(fd, F_GETPIPE_SZ);
    int unread = 0;
    if (size <= 0 || ::ioctl(fd, FIONREAD, &unread) != 0) return 0;
    const std::size_t used = static_cast<std::size_t>(unread) + kStderrEchoPipeReserve;
    return used >= static_cast<std::size_t>(size) ? 0 : static_cast<std::size_t>(size) - used;
}

// Writes the whole batch to a pipe in pieces that fit its room, cut at line ends where it can so the
// shell's own messages do not land inside a line. False when the pipe is broken.
bool write_to_pipe(StderrEcho::Shared& shared, int fd, std::string_view rest) {
    while (!rest.empty()) {
        std::size_t room = std::min(pipe_room(fd), rest.size());
        if (room == 0) {
            // The writer's own thread rests here while nobody drains the pipe; nothing else waits for it.
            std::this_thread::sleep_for(kFullPipePause);
            continue;
        }
        if (room < rest.size()) {
            const std::size_t line_end = rest.substr(0, room).rfind('\n');
            if (line_end != std::string_view::npos) room = line_end + 1;
        }
        const ssize_t written = ::write(fd, rest.data(), room);
        if (written > 0) {
            rest.remove_prefix(static_cast<std::size_t>(written));
            shared.note_progress();
        } else if (written < 0 && errno != EINTR && errno != EAGAIN) {
            return false;
        }
    }
    return true;
}

void run_echo(const std::shared_ptr<StderrEcho::Shared>& shared, Target target) {
    std::string batch;
    for (;;) {
        std::size_t unechoed = 0;
        {
            std::unique_lock lock(shared->mutex);
            // Waits for text for as long as the backend's output lasts; closing ends it.
            shared->ready.wait(
                lock, [&] { return !shared->queued.empty() || shared->unechoed > 0 || shared->closed; });
            if (shared->queued.empty() && shared->unechoed == 0) break;
            batch.clear();
            std::swap(batch, shared->queued);
            std::swap(unechoed, shared->unechoed);
            shared->writing = true;
            shared->progress = std::chrono::steady_clock::now();
        }
        if (unechoed > 0) batch.insert(0, unechoed_lines_note(unechoed));
        const bool ok =
            target.pipe ? write_to_pipe(*shared, target.fd, batch) : quelt::write_all(target.fd, batch);
        std::lock_guard lock(shared->mutex);
        shared->writing = false;
        if (!ok) {
            // Nobody is left to read it; the rest of the backend's output is dropped unseen.
            shared->queued.clear();
            shared->queued.shrink_to_fit();
        }
    }
    if (target.pipe) ::close(target.fd);
}

}  // namespace

std::string unechoed_lines_note(std::size_t count) {
    return "[corvel] " + std::to_string(count) +
           " line(s) of the backend's standard error were not echoed: standard error was not being read\n";
}

StderrEcho::~StderrEcho() {
    if (!shared_) return;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->closed = true;
    }
    shared_->ready.notify_one();
}

void StderrEcho::push(std::string text, std::size_t lines) {
    {
        std::lock_guard lock(shared_->mutex);
        // Past the cap only what was already on its way when the gate closed arrives (the child channel's
        // capacity), so the hard limit is never reached while the echo moves.
        if (shared_->stuck() || shared_->queued.size() + text.size() > kStderrEchoHardLimitBytes) {
            shared_->unechoed += lines;
            return;  // the writer is busy with the queue, and reports the count when it comes back
        }
        if (shared_->queued.empty()) {
            shared_->queued = std::move(text);
        } else {
            shared_->queued += text;
        }
    }
    shared_->ready.notify_one();
}

std::function<bool()> StderrEcho::gate() const {
    return [shared = shared_] {
        std::lock_guard lock(shared->mutex);
        return shared->queued.size() < kStderrEchoQueueBytes || shared->stuck();
    };
}

quelt::Result<StderrEcho> start_stderr_echo(int fd) {
    auto shared = std::make_shared<StderrEcho::Shared>();
    const Target target = open_target(fd);
    auto started = quelt::start_thread({std::string(kStderrEchoThreadName), kEchoThreadStack},
                                       [shared, target] { run_echo(shared, target); });
    if (!started) {
        if (target.pipe) ::close(target.fd);
        return quelt::fail("spawn echo thread: " + started.error().message);
    }
    return StderrEcho(std::move(shared));
}

}  // namespace corvel
