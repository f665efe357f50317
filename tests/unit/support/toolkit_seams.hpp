#pragma once
// Scripts the pure parts send to web views, recorded instead of run.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace corvel::test {

struct EvalRecord {
    std::string label;
    std::string script;
};

void record_eval(const std::string& label, const std::string& script);
std::vector<EvalRecord> take_evals();

}  // namespace corvel::test
