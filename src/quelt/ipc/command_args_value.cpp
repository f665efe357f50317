// The arguments of one call, kept as the page's text until someone reads them.
#include <atomic>
#include <mutex>

#include "quelt/command.hpp"

namespace quelt {

// nlohmann::json's implicit destructor may allocate while it takes nested values apart; nothing is thrown
// there that the check could name. NOLINTNEXTLINE(bugprone-exception-escape)
struct CommandArgs::State {
    std::shared_ptr<const void> owner;
    std::string_view text;
    std::once_flag read_once;
    std::atomic<bool> read{false};
    nlohmann::json value;
};

namespace {

// The texts that need no reading: no value at all, null and the empty object the page API sends.
bool reads_as_empty(std::string_view text) { return text.empty() || text == "{}" || text == "null"; }

}  // namespace

CommandArgs::CommandArgs() : CommandArgs(nlohmann::json::object()) {}

CommandArgs::CommandArgs(nlohmann::json value) : state_(std::make_shared<State>()) {
    state_->text = "{}";
    state_->value = value.is_null() ? nlohmann::json::object() : std::move(value);
    state_->read.store(true, std::memory_order_relaxed);  // nobody else holds the state yet
}

CommandArgs::CommandArgs(std::string_view text, std::shared_ptr<const void> owner)
    : state_(std::make_shared<State>()) {
    state_->owner = std::move(owner);
    state_->text = text;
    if (reads_as_empty(text)) {
        state_->value = nlohmann::json::object();
        state_->read.store(true, std::memory_order_relaxed);  // nobody else holds the state yet
    }
}

CommandArgs CommandArgs::from_text(std::string text) {
    auto owned = std::make_shared<const std::string>(std::move(text));
    std::string_view view(*owned);
    return CommandArgs(view, std::move(owned));
}

std::string_view CommandArgs::text() const { return state_->text; }

const nlohmann::json& CommandArgs::json() const {
    // Read already (most calls, and every value made here): no once-flag, whose slow path wakes waiters on
    // every first pass. The acquire pairs with the release below, which publishes the value.
    if (state_->read.load(std::memory_order_acquire)) return state_->value;
    // A throw leaves the flag unset, so a later reader meets the same error.
    std::call_once(state_->read_once, [this] {
        auto value = nlohmann::json::parse(state_->text);
        state_->value = value.is_null() ? nlohmann::json::object() : std::move(value);
        state_->read.store(true, std::memory_order_release);
    });
    return state_->value;
}

bool CommandArgs::is_read() const { return state_->read.load(std::memory_order_acquire); }

}  // namespace quelt
