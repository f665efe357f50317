/*
 * Builds the "corvel:update-progress" payload from an UpdateProgress and sends it through the app
 * handle. The restarting notice is the one send here whose result is dropped.
 */
#include "update/update_progress.hpp"

namespace corvel {

quelt::EventPayload update_progress_payload(const UpdateProgress& progress) {
    quelt::EventPayload payload = quelt::EventPayload::object();
    payload["phase"] = progress.phase;
    payload["version"] = progress.version;
    payload["downloaded"] = progress.downloaded;
    // An absent total becomes JSON null, so a page can tell an unknown size from a size of zero.
    payload["total"] = progress.total ? quelt::EventPayload(*progress.total) : quelt::EventPayload(nullptr);
    return payload;
}

[[nodiscard]] quelt::Result<void> emit_update_progress(const quelt::AppHandle& app, UpdateProgress progress) {
    return app.emit(kUpdateProgressEvent, update_progress_payload(progress));
}

void emit_update_restarting(std::string_view version, const quelt::AppHandle& app) {
    (void)emit_update_progress(app, UpdateProgress{"restarting", std::string(version), 0, std::nullopt});
}

}  // namespace corvel
