// The toolkit-free members of AppHandle; window creation, monitors and exit live in gtk/.
#include "quelt/app_handle.hpp"

#include "core/app_core.hpp"

namespace quelt {

AppHandle::AppHandle(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}

const std::string& AppHandle::identifier() const { return core_->context.identifier; }
const std::string& AppHandle::product_name() const { return core_->context.product_name; }
const std::string& AppHandle::version() const { return core_->context.version; }

// Settings are keyed by component name. A name without settings gives nullptr, and a found entry
// is a pointer into the core's context, not a copy.
const nlohmann::json* AppHandle::plugin_settings(std::string_view component) const {
    auto it = core_->context.plugin_settings.find(std::string(component));
    return it == core_->context.plugin_settings.end() ? nullptr : &it->second;
}

std::optional<RgbaImage> AppHandle::default_window_icon() const { return core_->context.default_window_icon; }

StateStore& AppHandle::state() const { return core_->state; }

bool AppHandle::is_main_thread() const { return core_->main.is_main_thread(); }
bool AppHandle::post(std::function<void()> fn) const { return core_->main.post(std::move(fn)); }
Result<void> AppHandle::invoke_erased(std::function<void()> fn) const {
    return core_->main.invoke(std::move(fn));
}

// The search runs under labels_mutex, so any thread may call it. The Window is built from the core
// and the label alone.
std::optional<Window> AppHandle::window(std::string_view label) const {
    std::lock_guard lock(core_->labels_mutex);
    for (const auto& l : core_->labels)
        if (l == label) return Window(core_, l);
    return std::nullopt;
}

// A snapshot in creation order. Windows made or closed afterwards are not reflected in it.
std::vector<Window> AppHandle::windows() const {
    std::lock_guard lock(core_->labels_mutex);
    std::vector<Window> out;
    for (const auto& l : core_->labels) out.emplace_back(core_, l);
    return out;
}

namespace {
[[nodiscard]] Result<void> emit_on_main(const std::shared_ptr<detail::AppCore>& core, std::string event,
                                        EventPayload payload, std::optional<std::string> webview) {
    // The name is checked on the calling thread, so a bad name fails at once rather than after the
    // hop to the main thread.
    if (!detail::valid_event_name(event)) return fail("invalid event name: " + event);
    // Event, payload and target are moved into the task, so it owns everything it needs when the
    // main thread runs it later.
    auto run = [core, event = std::move(event), payload = std::move(payload), webview = std::move(webview)] {
        // Errors inside delivery, returned or thrown, never reach the emitter. Its Result only
        // tells whether the name was valid and the task could be run or queued.
        try {
            (void)detail::deliver_event(core, event, payload,
                                        webview ? std::optional<std::string_view>(*webview) : std::nullopt);
        } catch (...) {
            // A native listener that throws loses only its own delivery.
        }
    };
    // On the main thread the event is delivered before emit returns. Elsewhere it is queued, and
    // fails with kLoopGone only when post refuses the task.
    if (core->main.is_main_thread()) {
        run();
        return {};
    }
    if (!core->main.post(std::move(run))) return fail(detail::kLoopGone);
    return {};
}
}  // namespace

Result<void> AppHandle::emit(std::string_view event, const EventPayload& payload) const {
    return emit_on_main(core_, std::string(event), payload, std::nullopt);
}

Result<void> AppHandle::emit_to(std::string_view label, std::string_view event,
                                const EventPayload& payload) const {
    // The label limits page delivery to that one web view.
    return emit_on_main(core_, std::string(event), payload, std::string(label));
}

// Native listeners go straight to the event hub. Their event name is not checked with
// valid_event_name.
ListenerId AppHandle::listen(std::string event, EventListener listener) const {
    return core_->events.listen(std::move(event), std::move(listener));
}

void AppHandle::unlisten(ListenerId id) const { core_->events.unlisten(id); }

void AppHandle::spawn(std::function<void()> task) const { core_->runtime.spawn(std::move(task)); }

bool AppHandle::is_wayland() const { return core_->wayland; }

}  // namespace quelt
