#pragma once
// The labels of the voice overlay's two windows, beside the framework's "main" (quelt::kMainWindowLabel).
// The access table grants by window label, and the overlay, the window events and the grants all name these
// windows, so the labels are defined here, below all of them.

namespace corvel {

inline constexpr const char* kMascotWindowLabel = "mascot";
inline constexpr const char* kAssistantWindowLabel = "assistant";

}  // namespace corvel
