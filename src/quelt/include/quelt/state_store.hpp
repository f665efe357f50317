#pragma once
// The application's shared records, kept by type for the application's lifetime. Any thread.
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace quelt {

class StateStore {
public:
    // The first registration of a type wins; a later one is discarded and gives false.
    template <class T>
    bool manage(std::shared_ptr<T> value) {
        std::lock_guard lock(mutex_);
        return entries_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
    }

    // The registered record, or null when none of this type was registered.
    template <class T>
    std::shared_ptr<T> try_state() const {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(std::type_index(typeid(T)));
        if (it == entries_.end()) return nullptr;
        return std::static_pointer_cast<T>(it->second);
    }

    // Drops every record (the framework does this at the very end, after the exit event).
    void clear() {
        std::unordered_map<std::type_index, std::shared_ptr<void>> gone;
        {
            std::lock_guard lock(mutex_);
            gone.swap(entries_);
        }
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> entries_;
};

}  // namespace quelt
