#include "quelt/update_guard.hpp"

namespace quelt::updater {

UpdateGuard::Lease& UpdateGuard::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        release();
        busy_ = std::move(other.busy_);
    }
    return *this;
}

UpdateGuard::Lease::~Lease() { release(); }

void UpdateGuard::Lease::release() {
    if (busy_) busy_->store(false);
    busy_.reset();
}

UpdateGuard::UpdateGuard() : busy_(std::make_shared<std::atomic<bool>>(false)) {}

Result<UpdateGuard::Lease> UpdateGuard::claim() const {
    bool expected = false;
    if (!busy_->compare_exchange_strong(expected, true)) return fail(std::string(kUpdateBusyText));
    return Lease(busy_);
}

bool UpdateGuard::busy() const { return busy_->load(); }

Result<UpdateGuard::Lease> claim_update(const AppHandle& app) {
    auto guard = app.try_state<UpdateGuard>();
    if (!guard) return fail("the updater component is not installed");
    return guard->claim();
}

}  // namespace quelt::updater
