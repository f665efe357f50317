#pragma once
// What the event loop and the windows report to the application's handlers.
#include <string>

namespace quelt {

// Delivered to the run-event handler given to App::run, always on the main thread.
class RunEvent {
public:
    enum class Kind {
        Ready,          // declared windows made and the start-up hook done
        ExitRequested,  // someone asked to exit; prevent_exit() keeps the loop running
        Exit,           // the loop has ended; the last event before the process ends
        Reopen,         // the desktop asked the running application to show itself again
    };

    RunEvent(Kind kind, int code, bool* prevent = nullptr) : kind_(kind), code_(code), prevent_(prevent) {}

    Kind kind() const { return kind_; }
    // The exit code asked for (ExitRequested, Exit); 0 for the other kinds.
    int code() const { return code_; }
    // Valid only while an ExitRequested event is being handled; ignored for the other kinds.
    void prevent_exit() const {
        if (prevent_) *prevent_ = true;
    }

private:
    Kind kind_;
    int code_;
    bool* prevent_;
};

// Delivered to the builder's one window-event handler, on the main thread.
class WindowEvent {
public:
    enum class Kind {
        CloseRequested,  // the user (or Window::close) asked to close; not prevented: the window is destroyed
        Destroyed,       // the window and its web view are gone; its label is free again
    };

    WindowEvent(Kind kind, bool* prevent = nullptr) : kind_(kind), prevent_(prevent) {}

    Kind kind() const { return kind_; }
    // Valid only while a CloseRequested event is being handled.
    void prevent_close() const {
        if (prevent_) *prevent_ = true;
    }

private:
    Kind kind_;
    bool* prevent_;
};

// Delivered to a window's page-load handler, on the main thread.
struct PageLoadEvent {
    enum class Kind { Started, Finished };
    Kind kind;
    std::string url;
};

}  // namespace quelt
