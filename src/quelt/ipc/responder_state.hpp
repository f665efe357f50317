#pragma once
// What a Responder's copies share: the one answer and where it goes. The framework's own transports give
// their sink here, so that a call's answer state and its way back to the page are made in one allocation,
// with no type-erased function between them. Any thread, as Responder.
#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

#include "quelt/command.hpp"

namespace quelt::detail {

inline constexpr const char* kDroppedWithoutAnswer = "command dropped without an answer";

struct ResponderState {
    std::atomic<bool> answered{false};

    ResponderState() = default;
    ResponderState(const ResponderState&) = delete;
    ResponderState& operator=(const ResponderState&) = delete;
    virtual ~ResponderState() = default;

    // Each runs at most once over all of them: the first answer wins.
    void answer(bool ok, nlohmann::ordered_json value) {
        if (!answered.exchange(true)) deliver(ok, std::move(value));
    }
    void answer_text(std::string_view json) {
        if (!answered.exchange(true)) deliver_text(json);
    }

protected:
    virtual void deliver(bool ok, nlohmann::ordered_json value) = 0;
    virtual void deliver_text(std::string_view json) = 0;
};

// A sink has `value(bool ok, nlohmann::ordered_json)` and `text(std::string_view json)`, the latter a
// resolution with JSON text already written.
template <typename Sink>
struct ResponderStateFor final : ResponderState {
    Sink sink;

    explicit ResponderStateFor(Sink s) : sink(std::move(s)) {}
    // A page's promise must not hang because a handler lost its responder. Here, not in the base, so that
    // the sink still stands when it is told.
    ~ResponderStateFor() override {
        if (!answered.exchange(true)) sink.value(false, kDroppedWithoutAnswer);
    }

protected:
    void deliver(bool ok, nlohmann::ordered_json value) override { sink.value(ok, std::move(value)); }
    void deliver_text(std::string_view json) override { sink.text(json); }
};

template <typename Sink>
Responder make_responder(Sink sink) {
    return Responder(std::make_shared<ResponderStateFor<Sink>>(std::move(sink)));
}

}  // namespace quelt::detail
