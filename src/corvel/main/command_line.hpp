#pragma once
// The options answered before anything starts: "--help" and "--version" print and end the program without a
// display, a backend or a word to a running instance. Every other argument goes on to the application. Pure;
// any thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvel {

struct InformationalAnswer {
    std::string text;  // written to standard output, then the program exits with status 0
};

// The usage text `corvel --help` prints.
[[nodiscard]] std::string usage_text(std::string_view version);

// The answer when the arguments (argv without the program name) ask for help or the version; nullopt
// otherwise. Arguments after "--" are the application's own and never asked.
[[nodiscard]] std::optional<InformationalAnswer> informational_answer(const std::vector<std::string>& args,
                                                                      std::string_view version);

}  // namespace corvel
