#include "platform/gl.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cctype>

namespace zenta::platform {

namespace {

std::string ask_driver() {
  // Surfaceless: a display that is ours alone, so terminating it cannot end
  // contexts WebKit made on the window system's display. Every entry point is
  // checked first: the loader aborts on a call the driver lacks.
  if (!epoxy_has_egl()) return {};
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  std::string_view ext = client ? client : "";
  if (ext.find("EGL_EXT_platform_base") == std::string_view::npos ||
      ext.find("EGL_MESA_platform_surfaceless") == std::string_view::npos)
    return {};
  EGLDisplay d = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (d == EGL_NO_DISPLAY || !eglInitialize(d, nullptr, nullptr)) return {};
  std::string name;
  const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  // A surfaceless display offers no configs; a context needs none to draw
  // nothing.
  if (epoxy_has_egl_extension(d, "EGL_KHR_surfaceless_context") &&
      epoxy_has_egl_extension(d, "EGL_KHR_no_config_context") && eglBindAPI(EGL_OPENGL_ES_API)) {
    EGLContext c = eglCreateContext(d, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, version);
    if (c != EGL_NO_CONTEXT) {
      if (eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, c)) {
        if (const GLubyte* r = glGetString(GL_RENDERER)) name = reinterpret_cast<const char*>(r);
        eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      }
      eglDestroyContext(d, c);
    }
  }
  eglTerminate(d);
  eglReleaseThread();
  return name;
}

}  // namespace

const std::string& gl_renderer() {
  static const std::string name = ask_driver();
  return name;
}

bool software_renderer(std::string_view renderer) {
  std::string low(renderer);
  std::transform(low.begin(), low.end(), low.begin(), [](unsigned char c) { return std::tolower(c); });
  for (std::string_view soft : {"llvmpipe", "softpipe", "swiftshader"})
    if (low.find(soft) != std::string::npos) return true;
  return false;
}

}  // namespace zenta::platform
