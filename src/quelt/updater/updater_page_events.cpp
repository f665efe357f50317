/*
 * Builds the JSON payloads that the updater's page commands send: an offer's fields and a
 * download's byte counts. An absent value becomes null rather than a missing key.
 */
#include "updater/updater_page_events.hpp"

namespace quelt::updater {

namespace {

EventPayload text_or_null(const std::optional<std::string>& text) {
    return text ? EventPayload(*text) : EventPayload(nullptr);
}

}  // namespace

EventPayload offer_payload(const UpdateOffer& offer) {
    EventPayload payload = EventPayload::object();
    payload["version"] = offer.version;
    payload["currentVersion"] = offer.current_version;
    payload["date"] = text_or_null(offer.pub_date);
    payload["body"] = text_or_null(offer.notes);
    return payload;
}

EventPayload progress_payload(std::uint64_t downloaded, std::optional<std::uint64_t> total) {
    EventPayload payload = EventPayload::object();
    payload["downloaded"] = downloaded;
    // An unknown total is sent as null, not left out, so the page always finds both keys.
    payload["total"] = total ? EventPayload(*total) : EventPayload(nullptr);
    return payload;
}

EventPayload download_finished_payload(std::uint64_t downloaded) {
    EventPayload payload = EventPayload::object();
    payload["downloaded"] = downloaded;
    return payload;
}

}  // namespace quelt::updater
