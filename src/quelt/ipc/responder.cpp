#include <atomic>

#include "quelt/command.hpp"

namespace quelt {

inline constexpr const char* kDroppedWithoutAnswer = "command dropped without an answer";

struct Responder::State {
    Deliver deliver;
    std::atomic<bool> answered{false};

    void answer(bool ok, nlohmann::ordered_json value) {
        if (answered.exchange(true)) return;
        if (deliver) deliver(ok, std::move(value));
    }

    // A page's promise must not hang because a handler lost its responder.
    ~State() {
        if (!answered.load()) answer(false, kDroppedWithoutAnswer);
    }
};

Responder::Responder(Deliver deliver) : state_(std::make_shared<State>()) {
    state_->deliver = std::move(deliver);
}

void Responder::resolve(nlohmann::ordered_json value) const { state_->answer(true, std::move(value)); }

void Responder::reject(nlohmann::ordered_json error) const { state_->answer(false, std::move(error)); }

bool Responder::answered() const { return state_->answered.load(); }

}  // namespace quelt
