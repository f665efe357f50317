#pragma once
// The toolkit's settings that must be in this process's environment before anything reads it.

namespace quelt {

// Names (separated by ':') of the variables prepare_toolkit_environment added for this process's toolkit
// alone. Programs the app starts (the backend, the desktop's URL handler) get the environment as the user
// gave it, without them: a browser opened for a link must not lose its GPU renderer because of ours.
inline constexpr const char* kToolkitOnlyVariables = "QUELT_TOOLKIT_ONLY_VARIABLES";

// The web views never use hardware acceleration, so WebKit's GPU renderer (a DMA-BUF backing store on EGL)
// is never drawn with; without this, WebKit still brings up EGL in this process to check whether it could,
// which loads a GL driver that starts its own threads (a software rasterizer's, one per core) and keeps
// them and their memory for the process's whole life, and its exit waits for every one of them. A value
// the user set is kept, and one the app sets is left out of its children's environment. Main thread, before
// any other thread starts: it changes the environment.
void prepare_toolkit_environment();

}  // namespace quelt
