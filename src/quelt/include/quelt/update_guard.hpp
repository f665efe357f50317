#pragma once
// One download or installation of an update at a time in the whole application, whoever starts it: the
// start-up question or a page's command. Two installations at once would swap bundles under each other,
// and two downloads would only race to the same end. The application's guard is kept in the state store
// (the updater component registers it). A claim is answered at once, never waited for. Any thread.
#include <memory>
#include <string>
#include <string_view>

#include "quelt/app_handle.hpp"
#include "quelt/error.hpp"

namespace quelt::updater {

// The refusal of a claim while another download or installation runs.
inline constexpr std::string_view kUpdateBusyText = "an update is already being downloaded or installed";

class UpdateGuard {
    struct State;

public:
    // Held for the whole download or installation; the guard is free again when it goes.
    class Lease {
    public:
        Lease(Lease&& other) noexcept = default;
        Lease& operator=(Lease&& other) noexcept;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease();

    private:
        friend class UpdateGuard;
        explicit Lease(std::shared_ptr<State> state) : state_(std::move(state)) {}
        void release();
        std::shared_ptr<State> state_;
    };

    UpdateGuard();

    // The lease; kUpdateBusyText while another lease is held; the closing reason once closed.
    [[nodiscard]] Result<Lease> claim() const;
    bool busy() const;
    // No claim succeeds from now on, for this reason (an installation that something else updates, such
    // as a package manager). A lease already held keeps running.
    void close(std::string reason) const;

private:
    // Shared with the leases, so that one outliving the state store still frees nothing twice.
    std::shared_ptr<State> state_;
};

// A lease of the application's guard. Fails when the updater component is not installed.
[[nodiscard]] Result<UpdateGuard::Lease> claim_update(const AppHandle& app);

}  // namespace quelt::updater
