/*
 * Gives Responder its ways to answer, all through the shared state, so only the first answer over
 * all copies is delivered. A Responder built from a plain deliver function wraps it in
 * FunctionSink, which turns JSON text answers back into a value. Text that fails to parse is
 * delivered as a rejection carrying the parser's message instead.
 */
#include "ipc/responder_state.hpp"

namespace quelt {

namespace {

// A handler's own deliver function: text answers reach it as the value they write.
struct FunctionSink {
    Responder::Deliver deliver;

    void value(bool ok, nlohmann::ordered_json v) const {
        // An empty deliver function drops the answer, though the state still counts it as given.
        if (deliver) deliver(ok, std::move(v));
    }
    void text(std::string_view json) const {
        nlohmann::ordered_json read;
        try {
            read = nlohmann::ordered_json::parse(json);
        } catch (const nlohmann::ordered_json::exception& e) {
            value(false, e.what());
            return;
        }
        value(true, std::move(read));
    }
};

}  // namespace

Responder::Responder(Deliver deliver)
    : state_(std::make_shared<detail::ResponderStateFor<FunctionSink>>(FunctionSink{std::move(deliver)})) {}

Responder::Responder(std::shared_ptr<detail::ResponderState> state) : state_(std::move(state)) {}

void Responder::resolve(nlohmann::ordered_json value) const { state_->answer(true, std::move(value)); }

void Responder::resolve_json_text(std::string_view json) const { state_->answer_text(json); }

void Responder::reject(nlohmann::ordered_json error) const { state_->answer(false, std::move(error)); }

bool Responder::answered() const { return state_->answered.load(); }

}  // namespace quelt
