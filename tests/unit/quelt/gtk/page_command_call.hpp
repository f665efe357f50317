#pragma once
// A page call through the real routing, answered synchronously by the tables that take it without waiting
// for a main loop: what the command tables' tests send and read back. Test thread only.
#include <memory>
#include <string>

#include "core/app_core.hpp"

namespace quelt::test {

struct PageAnswer {
    bool ok = false;
    nlohmann::json value;
};

inline PageAnswer call_page_command(const std::shared_ptr<detail::AppCore>& core, const std::string& command,
                                    const nlohmann::json& args, const std::string& from) {
    auto answer = std::make_shared<PageAnswer>();
    Responder responder([answer](bool ok, nlohmann::ordered_json value) {
        answer->ok = ok;
        answer->value = nlohmann::json(value);
    });
    detail::dispatch_page_call(core, {command, from, from, "quelt://localhost", true},
                               CommandArgs::from_text(args.dump()), responder);
    return *answer;
}

}  // namespace quelt::test
