// Arbitrary command names, labels and page addresses through the access check. Input: four fields separated
// by NUL bytes (name, window label, web-view label, address); missing fields are empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "access/access_check.hpp"

namespace {

const corvel::AccessRecord& record() {
    static const corvel::AccessRecord r = corvel::build_access_record();
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view fields[4];
    for (auto& field : fields) {
        auto nul = input.find('\0');
        field = input.substr(0, nul);
        input = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
    }
    static std::mutex lock;
    corvel::CheckOutcome outcome =
        corvel::check_page_call(record(), lock, {fields[0], fields[1], fields[2], fields[3]});
    if (outcome.allowed) {
        // Every call is bound here, so a pass needs a fitting rule, bar the channel fetch.
        if (outcome.rules.empty() && fields[0] != quelt::channel_fetch_command) std::abort();
        if (fields[1] != "main" && fields[1] != "assistant" && fields[1] != "mascot" &&
            fields[0] != quelt::channel_fetch_command)
            std::abort();
    } else if (outcome.refusal != quelt::command_not_allowed_text(fields[0])) {
        std::abort();
    }
    return 0;
}
