#pragma once
// The page-facing API every frame of our windows gets at document start. Pure.
#include <string>
#include <string_view>

namespace quelt::detail {

// The name under which the web-process extension hands each frame its native call function; the page
// API takes it and removes it before any page script runs.
inline constexpr const char* kNativeCallName = "__quelt_ipc";

std::string page_api_script(std::string_view window_label);

}  // namespace quelt::detail
