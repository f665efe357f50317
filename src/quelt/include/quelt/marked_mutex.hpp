#pragma once
// A mutex around one value that remembers a holder's abnormal end. When a holder leaves by an exception,
// the mutex is marked failed for the rest of the run; later lockers still get the lock, see `failed()`, and
// decide for themselves how to give up. The mark is never cleared. Any thread.
#include <exception>
#include <mutex>
#include <utility>

namespace quelt {

template <class T>
class MarkedMutex {
public:
    class Guard {
    public:
        explicit Guard(MarkedMutex& owner)
            : owner_(&owner), lock_(owner.mutex_), exceptions_at_entry_(std::uncaught_exceptions()) {}
        Guard(Guard&&) noexcept = default;
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (owner_ && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_) {
                owner_->failed_ = true;
            }
        }
        bool failed() const { return owner_->failed_; }
        T& operator*() { return owner_->value_; }
        T* operator->() { return &owner_->value_; }
        // Releases early; afterwards an unwinding exception no longer marks the mutex.
        void unlock() { lock_.unlock(); }

    private:
        MarkedMutex* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_at_entry_;
    };

    MarkedMutex() = default;
    explicit MarkedMutex(T value) : value_(std::move(value)) {}
    MarkedMutex(const MarkedMutex&) = delete;
    MarkedMutex& operator=(const MarkedMutex&) = delete;

    Guard lock() { return Guard(*this); }

    // Marks the mutex as a failed holder would; for callers that catch the failure themselves.
    void mark_failed() {
        std::lock_guard lock(mutex_);
        failed_ = true;
    }

private:
    std::mutex mutex_;
    bool failed_ = false;  // written and read only under mutex_
    T value_{};
};

}  // namespace quelt
