// The scaffolding every stand-in D-Bus service of the end-to-end tests shares: connect to a private bus,
// export one interface, own a well-known name, say "ready", and serve until standard input closes.
// Single-threaded: call these from the fake's main thread (method handlers run on it too).
#pragma once

#include <gio/gio.h>

#include <string>
#include <string_view>

namespace corvel::test {

struct Service {
    const char* address;      // the private bus to join
    const char* xml;          // introspection data; its first interface is exported
    const char* object_path;  // where the interface is exported
    const char* name;         // the well-known name to own
    GDBusInterfaceMethodCallFunc on_call;
    // Optional: each line the test writes to standard input, with the service's connection (for fakes the
    // test drives); the service still ends when standard input closes.
    void (*on_line)(GDBusConnection* connection, const std::string& line) = nullptr;
};

// `text` as a JSON string, quotes included, for the JSON lines the fakes print.
std::string quoted(std::string_view text);

// Writes one line to standard output unbuffered, so the test reads it the moment it is said.
void say(const std::string& line);

// Returns the process's exit status: 1, with the reason on standard error, when the bus cannot be joined, the
// interface exported or the name owned; else 0 once standard input closes.
int serve(const Service& service);

}  // namespace corvel::test
