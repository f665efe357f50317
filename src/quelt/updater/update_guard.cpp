/*
 * Lets one update run at a time: claim hands out a Lease only while no other lease is held, and
 * destroying or move-assigning that lease clears busy again. Every copy of the guard and every
 * lease share one State through shared_ptr, so a lease keeps that state alive after the guard is
 * gone. close records a reason that every later claim fails with, while a lease already out stays
 * held until released.
 */
#include "quelt/update_guard.hpp"

#include <mutex>
#include <optional>

namespace quelt::updater {

struct UpdateGuard::State {
    std::mutex mutex;
    bool busy = false;                  // under mutex
    std::optional<std::string> closed;  // under mutex
};

// The lease this one held is released before it takes over the other's; the self check keeps a
// lease from releasing itself.
UpdateGuard::Lease& UpdateGuard::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
    }
    return *this;
}

UpdateGuard::Lease::~Lease() { release(); }

void UpdateGuard::Lease::release() {
    if (!state_) return;
    {
        std::lock_guard lock(state_->mutex);
        state_->busy = false;
    }
    // After the reset, later release calls and the destructor do nothing, so each lease clears
    // busy at most once.
    state_.reset();
}

UpdateGuard::UpdateGuard() : state_(std::make_shared<State>()) {}

Result<UpdateGuard::Lease> UpdateGuard::claim() const {
    std::lock_guard lock(state_->mutex);
    // Closed is checked before busy, so a closed guard reports its reason even while a lease is
    // out.
    if (state_->closed) return fail(*state_->closed);
    if (state_->busy) return fail(std::string(kUpdateBusyText));
    state_->busy = true;
    return Lease(state_);
}

bool UpdateGuard::busy() const {
    std::lock_guard lock(state_->mutex);
    return state_->busy;
}

void UpdateGuard::close(std::string reason) const {
    std::lock_guard lock(state_->mutex);
    state_->closed = std::move(reason);
}

Result<UpdateGuard::Lease> claim_update(const AppHandle& app) {
    auto guard = app.try_state<UpdateGuard>();
    if (!guard) return fail("the updater component is not installed");
    return guard->claim();
}

}  // namespace quelt::updater
