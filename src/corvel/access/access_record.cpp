/*
 * Assembles the start-up access record in one pass: the manifest table, then the allowed table (a
 * build error becomes a thrown std::runtime_error), then one empty scope cache per command scope
 * plus the global one, and finally whether the app manifest is among the manifests.
 */
#include "access/access_record.hpp"

#include <stdexcept>

#include "access/manifest_table.hpp"

namespace corvel {

AccessRecord build_access_record() {
    AccessRecord record;
    record.manifests = build_manifest_table();
    auto allowed = build_access_table();
    if (!allowed) throw std::runtime_error("access table: " + allowed.error().message);
    record.allowed = std::move(*allowed);
    for (const auto& [scope, values] : record.command_scopes) {
        (void)values;
        record.command_scope_cache.emplace(
            scope, std::make_unique<quelt::MarkedMutex<std::optional<ScopeValues>>>());
    }
    record.global_scope_cache = std::make_unique<quelt::MarkedMutex<std::optional<ScopeValues>>>();
    record.app_manifest_present = record.manifests.contains(std::string(app_manifest_name));
    return record;
}

}  // namespace corvel
