#pragma once
// Removing terminal escape sequences from text the way a VT-compatible terminal parser consumes them.
// Pure; any thread.
#include <string>
#include <string_view>

namespace corvel {

// Decodes `bytes` as UTF-8 (ill-formed parts become U+FFFD) and keeps only what a terminal would print,
// plus line feeds. Dropped: CSI sequences, OSC strings (ended by BEL or ST), DCS/SOS/PM/APC strings
// (ended by ST), other ESC sequences, and every other C0 or C1 control character and DEL; C1 controls
// written as code points act as their ESC forms (U+009B opens a CSI sequence, U+009C is ST, ...).
std::string strip_terminal_escapes(std::string_view bytes);

}  // namespace corvel
