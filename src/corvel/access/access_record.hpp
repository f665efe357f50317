#pragma once
// The access part of the start-up record: the manifests, the resolved access table and the scope members
// that the framework keeps beside them. Built once on the context-builder thread, then read-only; the
// framework guards it with the access lock (access_check.hpp).
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "access/access_table.hpp"
#include "access/manifest_types.hpp"
#include "quelt/marked_mutex.hpp"

namespace corvel {

struct ScopeValues {
    std::vector<nlohmann::json> allowed;
    std::vector<nlohmann::json> denied;
};

// A scope's values once the framework has resolved them for a command; nothing fills one in this program.
// Held by pointer so that the record can move whole into the framework.
using ScopeCache = std::unique_ptr<quelt::MarkedMutex<std::optional<ScopeValues>>>;

struct AccessRecord {
    ManifestTable manifests;
    AccessTable allowed;
    AccessTable denied;
    std::map<std::uint64_t, ScopeValues> command_scopes;
    std::map<std::string, ScopeValues> global_scopes;
    std::map<std::uint64_t, ScopeCache> command_scope_cache;
    ScopeCache global_scope_cache;
    bool app_manifest_present = false;
};

// Builds the record from the program's constants. A built-in pattern that fails to compile cannot happen
// with these constants; if it did, this throws std::runtime_error carrying the parse error, which ends the
// builder thread abnormally. Called on the context-builder thread.
AccessRecord build_access_record();

}  // namespace corvel
