#pragma once
// Listener registrations of the pages for application events ("plugin:app|register_listener" and
// "remove_listener"). The events they name are raised by platforms with system back buttons and the like;
// nothing on Linux ever raises one, so a registration is only kept until it is removed.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "quelt/command.hpp"

namespace quelt {

class AppListenerRegistry {
public:
    // A new id (never 0, never reused) for a listener of `event` in the web view `webview_label`. Any thread.
    std::uint64_t add(std::string event, std::string webview_label);
    // False when no listener of `event` has that id. Any thread.
    bool remove(std::string_view event, std::uint64_t id);
    std::size_t count(std::string_view event) const;

private:
    mutable std::mutex mutex_;
    std::uint64_t next_id_ = 1;
    std::map<std::uint64_t, std::pair<std::string, std::string>> listeners_;  // id -> (event, web view)
};

// register_listener {event: non-empty text, handler: the page's handler (any value but null)} answers the
// new id; remove_listener {event, channelId (or id)} answers null, also for an id that is not registered
// (removing twice is harmless). False for other names; bad arguments refuse the call. Any thread.
[[nodiscard]] Handled answer_app_listener_command(AppListenerRegistry& registry, const CommandCall& call,
                                                  Responder responder);

}  // namespace quelt
