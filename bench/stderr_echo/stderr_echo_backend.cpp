// Writes COUNT numbered lines ("line 1" ... ) to standard error, then exits.
//   stderr_echo_backend COUNT buffered|per-line
// buffered: 64 KiB writes (the reader is the bottleneck); per-line: one write per line, as an unbuffered
// standard error does.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool write_all(const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t written = ::write(2, data, size);
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stdout, "usage: %s COUNT buffered|per-line\n", argv[0]);
        return 2;
    }
    long count = std::strtol(argv[1], nullptr, 10);
    bool per_line = std::strcmp(argv[2], "per-line") == 0;
    std::string buffer;
    buffer.reserve(1 << 16);
    char line[32];
    for (long i = 1; i <= count; ++i) {
        int length = std::snprintf(line, sizeof line, "line %ld\n", i);
        if (per_line) {
            if (!write_all(line, static_cast<std::size_t>(length))) return 1;
            continue;
        }
        buffer.append(line, static_cast<std::size_t>(length));
        if (buffer.size() >= (1 << 16) - 32) {
            if (!write_all(buffer.data(), buffer.size())) return 1;
            buffer.clear();
        }
    }
    return write_all(buffer.data(), buffer.size()) ? 0 : 1;
}
