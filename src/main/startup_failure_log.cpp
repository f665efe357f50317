#include "main/startup_failure_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <nlohmann/json.hpp>
#include <system_error>

#include "quelt/write_all.hpp"

namespace corvel {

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
        int fd;
        do {
            fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) return;

        // One write keeps the line whole against other appenders; a short write only happens when the
        // disk fills, and then the rest is tried once more and may fail like the first part.
        quelt::write_all(fd, line);
        ::close(fd);
    } catch (...) {
        // Out of memory while building the line: the record is lost, the caller goes on.
    }
}

}  // namespace corvel
