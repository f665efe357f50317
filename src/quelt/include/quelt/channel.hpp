#pragma once
// A multi-producer, single-consumer channel, unbounded or with a capacity. The receiver sees the end
// (nullopt) once every sender is gone and the queue is drained, so dropping the last sender is how a
// producer says "done". With a capacity, a send waits while that many values are queued, until the
// receiver takes one or goes. Any thread may send; one thread receives.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quelt {

namespace detail {
template <class T>
struct ChannelCore {
    std::mutex mutex;
    std::condition_variable ready;
    std::condition_variable room;  // senders waiting for the queue to shrink below the capacity
    std::deque<T> queue;
    std::size_t capacity = 0;  // 0: unbounded
    std::size_t senders = 1;
    bool receiver_alive = true;
};
}  // namespace detail

template <class T>
class Sender {
public:
    explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
    Sender(const Sender& other) : core_(other.core_) {
        if (core_) {
            std::lock_guard lock(core_->mutex);
            ++core_->senders;
        }
    }
    Sender(Sender&& other) noexcept : core_(std::move(other.core_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(core_, other.core_);
        return *this;
    }
    ~Sender() { drop(); }

    // False when the receiver is gone; the value is then discarded. With a capacity, waits for room as
    // long as the receiver is there (the receiver decides how long that is).
    bool send(T value) const {
        {
            std::unique_lock lock(core_->mutex);
            if (core_->capacity != 0) {
                core_->room.wait(
                    lock, [&] { return !core_->receiver_alive || core_->queue.size() < core_->capacity; });
            }
            if (!core_->receiver_alive) return false;
            core_->queue.push_back(std::move(value));
        }
        core_->ready.notify_one();
        return true;
    }

    void drop() {
        if (!core_) return;
        bool last;
        {
            std::lock_guard lock(core_->mutex);
            last = --core_->senders == 0;
        }
        if (last) core_->ready.notify_all();
        core_.reset();
    }

private:
    std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() {
        if (!core_) return;
        {
            std::lock_guard lock(core_->mutex);
            core_->receiver_alive = false;
            core_->queue.clear();
        }
        core_->room.notify_all();
    }

    // Blocks until a value arrives or every sender is gone (nullopt).
    std::optional<T> recv() {
        std::unique_lock lock(core_->mutex);
        core_->ready.wait(lock, [&] { return !core_->queue.empty() || core_->senders == 0; });
        return pop(lock);
    }

    // As recv, but gives up after `timeout` (nullopt; `closed()` tells the two apart).
    template <class Rep, class Period>
    std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(core_->mutex);
        core_->ready.wait_for(lock, timeout, [&] { return !core_->queue.empty() || core_->senders == 0; });
        return pop(lock);
    }

    std::optional<T> try_recv() {
        std::unique_lock lock(core_->mutex);
        return pop(lock);
    }

    bool closed() const {
        std::lock_guard lock(core_->mutex);
        return core_->queue.empty() && core_->senders == 0;
    }

private:
    std::optional<T> pop(std::unique_lock<std::mutex>&) {
        if (core_->queue.empty()) return std::nullopt;
        T value = std::move(core_->queue.front());
        core_->queue.pop_front();
        if (core_->capacity != 0) core_->room.notify_one();
        return value;
    }

    std::shared_ptr<detail::ChannelCore<T>> core_;
};

// capacity 0: unbounded.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity = 0) {
    auto core = std::make_shared<detail::ChannelCore<T>>();
    core->capacity = capacity;
    return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace quelt
