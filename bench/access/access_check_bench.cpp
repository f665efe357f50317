// The cost of one page-call check against a plain hash-map lookup of the same command name (the floor: the
// least a check by name can do), in one run: the ratio of the "check" (or "document_check") and "hash_find"
// times is what the access check adds per call; "map_find" is the ordered map for comparison. "check"
// classifies the address on every call; "document_check" is the check of a document whose origin was
// classified once, as the shell runs it.
#include <benchmark/benchmark.h>

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "access/access_check.hpp"
#include "access/document_access.hpp"

namespace {

const corvel::AccessRecord& record() {
    static const corvel::AccessRecord r = corvel::build_access_record();
    return r;
}

struct Call {
    const char* name;
    const char* label;
    const char* address;
};

// A pass from the backend page, a pass from the loading page, and a refusal of a name without a key.
const Call calls[] = {
    {"plugin:window|is_visible", "mascot", "http://127.0.0.1:4123"},
    {"voice_quit", "main", "quelt://localhost"},
    {"plugin:window|close", "main", "http://127.0.0.1:4123"},
};

void check(benchmark::State& state) {
    const Call& c = calls[state.range(0)];
    std::mutex lock;
    for (auto _ : state) {
        auto outcome = corvel::check_page_call(record(), lock, {c.name, c.label, c.label, c.address});
        benchmark::DoNotOptimize(outcome);
    }
}
BENCHMARK(check)->DenseRange(0, 2);

void document_check(benchmark::State& state) {
    const Call& c = calls[state.range(0)];
    std::mutex lock;
    corvel::DocumentAccessCache cache(record(), lock);
    auto document = cache.document(c.label, c.label, c.address);
    for (auto _ : state) {
        bool allowed = document->allows(c.name);
        benchmark::DoNotOptimize(allowed);
    }
}
BENCHMARK(document_check)->DenseRange(0, 2);

void map_find(benchmark::State& state) {
    std::map<std::string, std::vector<int>, std::less<>> plain;
    for (const auto& [key, rules] : record().allowed) plain[key] = std::vector<int>(rules.size());
    const Call& c = calls[state.range(0)];
    for (auto _ : state) {
        auto it = plain.find(std::string_view(c.name));
        benchmark::DoNotOptimize(it);
    }
}
BENCHMARK(map_find)->DenseRange(0, 2);

struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};

void hash_find(benchmark::State& state) {
    std::unordered_map<std::string, std::vector<int>, NameHash, std::equal_to<>> plain;
    for (const auto& [key, rules] : record().allowed) plain[key] = std::vector<int>(rules.size());
    const Call& c = calls[state.range(0)];
    for (auto _ : state) {
        auto it = plain.find(std::string_view(c.name));
        benchmark::DoNotOptimize(it);
    }
}
BENCHMARK(hash_find)->DenseRange(0, 2);

// The address parse alone, the largest part of a check from a remote page.
void classify_origin(benchmark::State& state) {
    for (auto _ : state) {
        auto origin = corvel::classify_call_origin("http://127.0.0.1:4123");
        benchmark::DoNotOptimize(origin);
    }
}
BENCHMARK(classify_origin);

}  // namespace

BENCHMARK_MAIN();
