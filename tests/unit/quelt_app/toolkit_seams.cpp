/*
 * Records scripts under a mutex instead of running them, and take_evals hands over every record so
 * far and empties the store.
 */
#include "toolkit_seams.hpp"

namespace {
std::mutex g_mutex;
std::vector<quelt_app_test::EvalRecord> g_evals;
}  // namespace

namespace quelt_app_test {

void record_eval(const std::string& label, const std::string& script) {
    std::lock_guard lock(g_mutex);
    g_evals.push_back({label, script});
}

std::vector<EvalRecord> take_evals() {
    std::lock_guard lock(g_mutex);
    return std::exchange(g_evals, {});
}

}  // namespace quelt_app_test
