// What draws this machine's OpenGL: the renderer string a new context gives
// ("llvmpipe (LLVM 15.0.6, 256 bits)" where the processor draws, a GPU's name
// otherwise). The page picks its terminal renderer by it: WebGL drawn in
// software is slower than plain DOM drawing.
#pragma once

#include <string>
#include <string_view>

namespace zenta::platform {

// Asks the driver once per process, through an EGL display of its own (no
// window system, so the display WebKit uses is left alone); empty when no
// context can be made. The first call starts the driver, tens of
// milliseconds in software: call it off the window's thread.
const std::string& gl_renderer();

// llvmpipe, softpipe and SwiftShader are the software rasterisers.
bool software_renderer(std::string_view renderer);

}  // namespace zenta::platform
