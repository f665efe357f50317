// One launch of a program that uses the single-instance guard, for the tests.
//   single_instance_helper RUNTIME_DIR IDENTIFIER [ARG...]
// Prints "primary" when it became the primary instance, then one line per received launch:
// "launch", the working directory and each argument, each hex-encoded, separated by spaces. It stays
// primary until its standard input ends. A second launch prints "handed-over" and exits 0; a failure
// prints "error: " and the text on standard error and exits 1.
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "single_instance/single_instance.hpp"

namespace {

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out = "x";  // keeps an empty value visible as a field
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Held by main until it has said "primary", so a launch that arrives at once is reported after that line.
std::mutex announced;

void say(const std::string& line) {
    std::string text = line + "\n";
    (void)!::write(1, text.data(), text.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s RUNTIME_DIR IDENTIFIER [ARG...]\n", argv[0]);
        return 2;
    }
    quelt::LaunchRequest self;
    self.args.push_back(argv[0]);
    for (int i = 3; i < argc; ++i) self.args.push_back(argv[i]);
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) != nullptr) self.cwd = cwd;

    std::unique_lock announcing(announced);
    auto acquired = quelt::acquire_single_instance(argv[1], argv[2], self, [](quelt::LaunchRequest request) {
        std::lock_guard wait_for_announcement(announced);
        std::string line = "launch " + hex(request.cwd);
        for (const auto& arg : request.args) line += " " + hex(arg);
        say(line);
    });
    if (!acquired) {
        std::fprintf(stderr, "error: %s\n", acquired.error().message.c_str());
        return 1;
    }
    if (std::holds_alternative<quelt::HandedOver>(*acquired)) {
        say("handed-over");
        return 0;
    }
    say("primary");
    announcing.unlock();
    char buffer[256];
    while (::read(0, buffer, sizeof buffer) > 0) {
    }
    std::get<0>(*acquired).reset();
    say("released");
    return 0;
}
