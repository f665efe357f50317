#pragma once
// The toolkit's settings that must be in this process's environment before anything reads it.

namespace quelt {

// Names (separated by ':') of the variables prepare_toolkit_environment added for this process's toolkit
// alone. Programs the app starts (the backend, the desktop's URL handler) get the environment as the user
// gave it, without them: a browser opened for a link must not lose its GPU renderer because of ours.
inline constexpr const char* kToolkitOnlyVariables = "QUELT_TOOLKIT_ONLY_VARIABLES";

// The web views never use hardware acceleration and nothing in this process draws with GL, yet three parts
// of the toolkit would each load a GL driver here to find out what they could use: WebKit's GPU renderer (a
// DMA-BUF backing store on EGL), GTK's choice of X visuals, and WebKit's question to the display about
// which DRM device the web processes should get. With Mesa that driver is a software rasterizer linked to
// LLVM: about a third of this process's resident memory, and so about a third of the pages the kernel must
// unmap one by one when the process ends, which is most of what its exit costs. So the renderer is
// turned off, GTK's GL is turned off, and the device is named without asking (drm_render_node). A value the
// user set is kept, and one the app sets is left out of its children's environment. Main thread, before any
// other thread starts: it changes the environment.
void prepare_toolkit_environment();

}  // namespace quelt
