#pragma once
// The environment and argument arrays handed to posix_spawn for a child. Any thread, but the environment is
// read as it stands: not while another thread changes it (setenv, putenv).
#include <string>
#include <utility>
#include <vector>

namespace quelt {

// This process's environment as "NAME=value" entries with `added` applied in order: an added name replaces an
// inherited one of the same name, and a later addition replaces an earlier one. Added entries come last.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& added);

// Pointers to the characters of each string and a null pointer at the end, as posix_spawn takes argv and
// envp; valid while `strings` lives unchanged.
std::vector<char*> null_terminated(std::vector<std::string>& strings);

}  // namespace quelt
