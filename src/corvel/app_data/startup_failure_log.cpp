#include "app_data/startup_failure_log.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>

#include "quelt/write_all.hpp"

namespace corvel {

namespace {

int open_retrying(const std::filesystem::path& file, int flags) {
    int fd;
    do {
        fd = ::open(file.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// An exclusive lock on the open file, tried for at most about 100 ms. Released when the file is closed.
bool lock_briefly(int fd) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

}  // namespace

std::string startup_failure_json(const StartupFailure& failure) {
    // nlohmann's object keeps its keys in byte order, which is the record's order.
    nlohmann::json object = {
        {"app_version", failure.app_version},
        {"at", failure.at},
        {"reason", failure.reason},
    };
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::uint64_t unix_millis_now() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

void record_startup_failure(const std::filesystem::path& dir, std::string_view reason,
                            std::string_view version) {
    try {
        std::string line =
            startup_failure_json({std::string(version), unix_millis_now(), std::string(reason)}) + "\n";

        std::error_code ignored;
        std::filesystem::create_directories(dir, ignored);

        const std::filesystem::path file = dir / kStartupFailureLogName;
        // Non-blocking, so a FIFO put at the path cannot hold start-up; no symlink is followed into another
        // file. Read access lets the last byte be checked; a file we may only write still gets the record.
        const int flags = O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
        int fd = open_retrying(file, O_RDWR | flags);
        if (fd < 0 && errno == EACCES) fd = open_retrying(file, O_WRONLY | flags);
        if (fd < 0) return;
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            return;
        }
        // A record cut short (a full disk, a crash mid-write) must not swallow the next one. Another
        // appender's write in progress looks cut short too, so the look and the write go under a lock
        // that every appender takes; one held for longer than a moment is passed by without the look.
        if (lock_briefly(fd)) {
            ::fstat(fd, &info);
            char last = '\n';
            if (info.st_size > 0 && ::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n') {
                line.insert(line.begin(), '\n');
            }
        }

        // One write keeps the line whole against other appenders; a short write only happens when the
        // disk fills, and then the rest is tried once more and may fail like the first part.
        quelt::write_all(fd, line);
        ::close(fd);
    } catch (...) {
        // Out of memory while building the line: the record is lost, the caller goes on.
    }
}

}  // namespace corvel
