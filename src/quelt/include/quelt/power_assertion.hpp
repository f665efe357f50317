#pragma once
// Holding off idle system sleep. The real one (make_idle_sleep_assertion) asks logind for an "idle"
// inhibitor, else the session's ScreenSaver interface; tests hand the keep-awake thread a fake.
// Called from the keep-awake thread only.
#include <memory>
#include <string>

#include "quelt/error.hpp"

namespace quelt {

class PowerAssertion {
public:
    virtual ~PowerAssertion() = default;
    // Takes the assertion; the error text carries the system's (D-Bus) error.
    [[nodiscard]] virtual Result<void> hold() = 0;
    // Lets it go; releasing what is not held does nothing.
    virtual void release() = 0;
};

// `name` is the assertion's name ("Corvel remote access is active"), `who` the application ("Corvel").
std::unique_ptr<PowerAssertion> make_idle_sleep_assertion(std::string who, std::string name);

}  // namespace quelt
