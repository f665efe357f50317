// Arbitrary page arguments through the readers of the notification commands, as the framework hands them
// over: JSON text parsed into the arguments object. Every refusal must be the one invalid-argument text, and
// what is accepted must keep the documented bounds. Input: the arguments' JSON text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "components/notification_args.hpp"

namespace {

using namespace quelt::detail;

// Passes any success; a refusal must carry the framework's invalid-argument text naming this
// command, followed by "expected ".
template <class T>
bool refused_clearly(const quelt::Result<T>& read, std::string_view command) {
    if (read) return true;
    const auto& text = read.error().message;
    return text.starts_with("invalid argument \"") &&
           text.find("\" of command \"" + std::string(command) + "\": expected ") != std::string::npos;
}

// The bounds an accepted notice must keep: each text within kMaxNoticeTextBytes, a title or a body
// present, any id non-negative, and any action type id non-empty and within kMaxNoticeNameBytes.
bool within(const NoticeOptions& notice) {
    return notice.title.size() <= kMaxNoticeTextBytes && notice.body.size() <= kMaxNoticeTextBytes &&
           notice.icon.size() <= kMaxNoticeTextBytes && (!notice.title.empty() || !notice.body.empty()) &&
           (!notice.id || *notice.id >= 0) &&
           (!notice.action_type_id ||
            (!notice.action_type_id->empty() && notice.action_type_id->size() <= kMaxNoticeNameBytes));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // Text that is not JSON is skipped; with exceptions off, parse returns a discarded value
    // instead of throwing.
    nlohmann::json args = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (args.is_discarded()) return 0;

    auto notice = read_notify_args(args, "notify");
    // Each step aborts on a refusal without the expected text, or on an accepted value outside its
    // bounds.
    if (!refused_clearly(notice, "notify") || (notice && !within(*notice))) std::abort();
    auto batch = read_batch_args(args, "batch");
    if (!refused_clearly(batch, "batch") || (batch && batch->size() > kMaxBatchNotices)) std::abort();
    // Every notice in an accepted batch must keep the same bounds as a single one.
    if (batch)
        for (const auto& one : *batch)
            if (!within(one)) std::abort();
    // The cancel reader is run on the same arguments both ways, with as_objects false and true.
    for (bool as_objects : {false, true}) {
        auto ids = read_notice_ids(args, "cancel", as_objects);
        if (!refused_clearly(ids, "cancel") || (ids && ids->size() > kMaxActiveNotices)) std::abort();
        if (ids)
            for (auto id : *ids)
                if (id < 0) std::abort();
    }
    // For listener registration, only the refusal text is checked.
    if (!refused_clearly(read_listener_args(args, "register_listener"), "register_listener")) std::abort();
    auto types = read_action_types(args, "register_action_types");
    if (!refused_clearly(types, "register_action_types") || (types && types->size() > kMaxActionTypes))
        std::abort();
    if (types)
        for (const auto& type : *types) {
            // Each accepted action type and each of its actions needs a non-empty id, and its
            // names and counts must stay within the limits.
            if (type.id.empty() || type.id.size() > kMaxNoticeNameBytes ||
                type.actions.size() > kMaxActionsPerType)
                std::abort();
            for (const auto& action : type.actions)
                if (action.id.empty() || action.id.size() > kMaxNoticeNameBytes ||
                    action.title.size() > kMaxNoticeNameBytes)
                    std::abort();
        }
    auto channel = read_channel(args, "create_channel");
    if (!refused_clearly(channel, "create_channel")) std::abort();
    // What is kept reads again as the same channel.
    if (channel) {
        // The kept channel is written back to JSON and read again. If a field were dropped or
        // changed on the way, the equality check would fail.
        auto again = read_channel(nlohmann::json::parse(channel->dump()), "create_channel");
        if (!again || *again != *channel) std::abort();
    }
    return 0;
}
