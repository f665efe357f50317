// How fast the child-process component delivers a backend's standard-error lines, next to cat reading the
// same kind of pipe from the same backend, and how many lines it loses (it must lose none).
//   stderr_echo_bench [COUNT] [REPEATS]
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "quelt/child_process.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct QueltRun {
    double seconds;
    long lost;  // lines missing, out of order or altered
};

QueltRun run_quelt(long count, const char* mode) {
    auto start = Clock::now();
    auto spawned = quelt::spawn_child({STDERR_ECHO_BACKEND, {std::to_string(count), mode}, {}, {}});
    if (!spawned) {
        std::fprintf(stderr, "cannot start the backend: %s\n", spawned.error().message.c_str());
        std::exit(1);
    }
    long next = 1;
    long matched = 0;
    // Bounded per event so a broken component ends the benchmark instead of hanging it; the channel closes
    // after `terminated` and the end of both pipes.
    while (auto event = spawned->events.recv_for(std::chrono::seconds(60))) {
        if (event->kind == quelt::ChildEvent::Kind::stderr_lines) {
            quelt::for_each_child_line(event->data, [&](std::string_view line) {
                if (line == "line " + std::to_string(next)) ++matched;
                ++next;
            });
        }
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return {seconds, count - matched};
}

double run_cat(long count, const char* mode) {
    std::string script =
        std::string("\"$0\" ") + std::to_string(count) + " " + mode + " 2>&1 >/dev/null | cat >/dev/null";
    std::vector<std::string> storage{"/bin/sh", "-c", script, STDERR_ECHO_BACKEND};
    std::vector<char*> argv;
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    auto start = Clock::now();
    pid_t pid;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start /bin/sh\n");
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);  // the pipeline ends when the backend has written everything
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    quelt::ignore_sigpipe();
    long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000000;
    int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
    long total_lost = 0;
    std::printf("%ld standard-error lines, median of %d runs\n", count, repeats);
    std::printf("%-10s %12s %12s %8s %6s\n", "backend", "quelt ms", "cat ms", "ratio", "lost");
    for (const char* mode : {"buffered", "per-line"}) {
        std::vector<double> quelt_times, cat_times;
        long lost = 0;
        for (int i = 0; i < repeats; ++i) {
            auto run = run_quelt(count, mode);
            quelt_times.push_back(run.seconds);
            lost += run.lost;
            cat_times.push_back(run_cat(count, mode));
        }
        double quelt_ms = median(quelt_times) * 1000, cat_ms = median(cat_times) * 1000;
        std::printf("%-10s %12.1f %12.1f %8.2f %6ld\n", mode, quelt_ms, cat_ms, quelt_ms / cat_ms, lost);
        total_lost += lost;
    }
    return total_lost == 0 ? 0 : 1;
}
