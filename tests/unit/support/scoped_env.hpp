#pragma once
// An environment variable changed for one test and put back afterwards, shared by the unit-test areas.
// The environment is process-wide: create and destroy these only on the test's main thread, while no other
// thread reads the environment.
#include <optional>
#include <string>

namespace corvel::test {

// Sets (or, with nullopt, unsets) a variable and puts the old value back at scope exit.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace corvel::test
