#include "backend/stderr_echo.hpp"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "quelt/named_thread.hpp"
#include "quelt/write_all.hpp"

namespace corvel {

struct StderrEcho::Shared {
    Shared() : wake_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Shared() {
        if (wake_fd >= 0) ::close(wake_fd);
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    std::mutex mutex;
    std::condition_variable ready;
    // Each push as it came, so that queueing copies nothing; guarded by mutex.
    std::vector<std::string> queued;
    std::size_t queued_bytes = 0;     // guarded by mutex
    std::vector<std::string> spares;  // written out, emptied, kept for their room; guarded by mutex
    std::size_t unechoed = 0;         // lines not taken since the last report; guarded by mutex
    bool closed = false;              // guarded by mutex
    bool writing = false;             // the writer holds a batch; guarded by mutex
    std::chrono::steady_clock::time_point progress;  // the writer's last batch taken or bytes written

    // The writer has held a batch without writing anything for too long. Under the mutex.
    bool stuck() const {
        return writing && std::chrono::steady_clock::now() - progress > kStderrEchoStuckAfter;
    }
    void note_progress() {
        std::lock_guard lock(mutex);
        progress = std::chrono::steady_clock::now();
    }
    // Tells the child's io thread to ask the gate again (it also asks now and then by itself).
    void wake_gate() const {
        const std::uint64_t one = 1;
        if (wake_fd >= 0) (void)!::write(wake_fd, &one, sizeof one);
    }

    const int wake_fd;  // an eventfd for the gate's reader; -1 when none could be made
};

namespace {

// How long the writer rests while a pipe has no room beyond the reserve (no wake-up exists for "this many
// bytes free"): first briefly, since a reader that keeps up frees room within its next read, then longer
// while it does not.
constexpr auto kFirstFullPipePause = std::chrono::microseconds(50);
constexpr auto kLongestFullPipePause = std::chrono::milliseconds(2);
constexpr int kPipeSize = 1024 * 1024;
// Written-out buffers kept for reuse (fresh memory costs a page fault per page): a few, and none large.
constexpr std::size_t kSpareBuffers = 8;
constexpr std::size_t kLargestSpare = 1024 * 1024;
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

// Free bytes of a pipe of `size` bytes beyond the reserve, 0 when there are none.
std::size_t pipe_room(int fd, int size) {
    int unread = 0;
    if (size <= 0 || ::ioctl(fd, FIONREAD, &unread) != 0) return 0;
    const std::size_t used = static_cast<std::size_t>(unread) + kStderrEchoPipeReserve;
    return used >= static_cast<std::size_t>(size) ? 0 : static_cast<std::size_t>(size) - used;
}

// Writes the whole text to a pipe in pieces that fit its room, cut at line ends where it can so the
// shell's own messages do not land inside a line. False when the pipe is broken.
bool write_to_pipe(StderrEcho::Shared& shared, int fd, std::string_view rest) {
    // Asked once per text: the size takes the pipe's lock, which the reader holds while it copies.
    const int size = ::fcntl(fd, F_GETPIPE_SZ);
    std::chrono::microseconds pause = kFirstFullPipePause;
    while (!rest.empty()) {
        std::size_t room = std::min(pipe_room(fd, size), rest.size());
        if (room == 0) {
            // The writer's own thread rests here while nobody drains the pipe; nothing else waits for it.
            std::this_thread::sleep_for(pause);
            pause = std::min<std::chrono::microseconds>(pause * 2, kLongestFullPipePause);
            continue;
        }
        pause = kFirstFullPipePause;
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
    std::vector<std::string> batch;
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
            // The queue is empty now: a gate closed on a full one opens at once, not at its next look.
            if (shared->queued_bytes >= kStderrEchoQueueBytes) shared->wake_gate();
            shared->queued_bytes = 0;
            shared->writing = true;
            shared->progress = std::chrono::steady_clock::now();
        }
        if (unechoed > 0) batch.insert(batch.begin(), unechoed_lines_note(unechoed));
        bool ok = true;
        for (const std::string& text : batch) {
            ok = target.pipe ? write_to_pipe(*shared, target.fd, text) : quelt::write_all(target.fd, text);
            if (!ok) break;
        }
        std::lock_guard lock(shared->mutex);
        shared->writing = false;
        for (std::string& text : batch) {
            if (shared->spares.size() >= kSpareBuffers) break;
            if (text.capacity() > kLargestSpare) continue;
            text.clear();
            shared->spares.push_back(std::move(text));
        }
        if (!ok) {
            // Nobody is left to read it; the rest of the backend's output is dropped unseen.
            shared->queued.clear();
            shared->queued.shrink_to_fit();
            shared->queued_bytes = 0;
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
        if (shared_->stuck() || shared_->queued_bytes + text.size() > kStderrEchoHardLimitBytes) {
            shared_->unechoed += lines;
            return;  // the writer is busy with the queue, and reports the count when it comes back
        }
        shared_->queued_bytes += text.size();
        shared_->queued.push_back(std::move(text));
    }
    shared_->ready.notify_one();
}

std::string StderrEcho::spare_buffer() {
    std::lock_guard lock(shared_->mutex);
    if (shared_->spares.empty()) return {};
    std::string spare = std::move(shared_->spares.back());
    shared_->spares.pop_back();
    return spare;
}

std::function<bool()> StderrEcho::gate() const {
    return [shared = shared_] {
        std::lock_guard lock(shared->mutex);
        return shared->queued_bytes < kStderrEchoQueueBytes || shared->stuck();
    };
}

int StderrEcho::gate_wake_fd() const { return shared_->wake_fd; }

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
