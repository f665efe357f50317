/*
 * Keeps scripts meant for web views in a mutex-guarded list, and take_evals returns that list and
 * leaves it empty.
 */
#include "toolkit_seams.hpp"

namespace {
std::mutex g_mutex;
std::vector<corvel::test::EvalRecord> g_evals;
}  // namespace

namespace corvel::test {

void record_eval(const std::string& label, const std::string& script) {
    std::lock_guard lock(g_mutex);
    g_evals.push_back({label, script});
}

std::vector<EvalRecord> take_evals() {
    std::lock_guard lock(g_mutex);
    return std::exchange(g_evals, {});
}

}  // namespace corvel::test
