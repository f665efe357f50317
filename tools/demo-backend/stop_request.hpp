#pragma once
// Ending the demo backend cleanly: on SIGTERM or SIGINT, and when the shell closes standard input.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace httplib {
class Server;
}

namespace demo {

// Main thread, before any other thread starts, so that every thread inherits the mask and the signals are
// taken only by the watcher below.
void block_stop_signals();

// Starts a detached thread that waits for SIGTERM or SIGINT and calls on_signal with the signal's number,
// once per signal. Any thread, once.
void watch_stop_signals(std::function<void(int)> on_signal);

struct ServerStop {
    explicit ServerStop(httplib::Server& stopped) : server(stopped) {}

    httplib::Server& server;
    std::mutex mutex;
    std::condition_variable listen_ended;
    bool done = false;
};

// How long a stop waits for the server's own end. The server's end waits for every open connection's
// worker, and a browser's idle keep-alive connection holds one for seconds; past this the process just ends.
inline constexpr std::chrono::milliseconds kServerStopLimit{120};

// Any thread except the one listening: makes the listening call return. A stop that arrives before the
// server has started listening would be lost, so it is repeated until the listener reports its end, for
// at most `limit`. True when the listener ended within it.
bool request_server_stop(ServerStop& stop, std::chrono::milliseconds limit = kServerStopLimit);

// The listening thread, after the listening call has returned.
void mark_listen_ended(ServerStop& stop);

}  // namespace demo
