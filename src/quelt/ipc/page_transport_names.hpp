#pragma once
// The messages between the web-process extension and the shell. Shared by both sides; pure.
namespace quelt::detail {

// Extension -> shell: (key, command, args as JSON text, calling document's origin, is the top frame's).
inline constexpr const char* kInvokeMessage = "quelt:invoke";
inline constexpr const char* kInvokeSignature = "(ssssb)";
// Shell -> extension, as the reply: (ok, result or error as JSON text).
inline constexpr const char* kReplyMessage = "quelt:reply";
inline constexpr const char* kReplySignature = "(bs)";

}  // namespace quelt::detail
