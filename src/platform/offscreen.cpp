/*
 * Makes an OpenGL 3.3 core context through EGL with no window or surface, and installs the GL
 * device on it. Create goes from display to context to device, and a step that fails fills in the
 * error and undoes what was set up before it. On success the returned object holds the display and
 * context, and its destructor takes the device down before the context.
 */
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include "platform/gl_device.h"
#include "platform/image.h"

namespace platform {

namespace {
std::string EGLError(const char* what) {
  char buf[96];
  // eglGetError also resets the error, so callers build this text before any cleanup call to EGL.
  std::snprintf(buf, sizeof buf, "%s failed (EGL error 0x%04X)", what, unsigned(eglGetError()));
  return buf;
}
}  // namespace

OffscreenContext::Result OffscreenContext::Create() {
  Result r;
  if (detail::DeviceInstalled()) {
    r.error = "a GL context is already current";
    return r;
  }
  // No display exists yet, so this asks for the client extensions.
  if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
    r.error = "EGL has no surfaceless platform (EGL_MESA_platform_surfaceless)";
    return r;
  }
  EGLDisplay dpy =
      eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (dpy == EGL_NO_DISPLAY) {
    r.error = EGLError("eglGetPlatformDisplayEXT");
    return r;
  }
  EGLint major = 0, minor = 0;
  if (!eglInitialize(dpy, &major, &minor)) {
    r.error = EGLError("eglInitialize");
    return r;
  }
  // eglCreateContext follows the API bound to this thread, which is OpenGL ES by default.
  if (!eglBindAPI(EGL_OPENGL_API)) {
    r.error = EGLError("eglBindAPI");
    eglTerminate(dpy);
    return r;
  }
  // A surface type of 0 is needed because the default asks for window support, which would rule
  // out configs without it.
  const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, 0,
                                  EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (!eglChooseConfig(dpy, configAttribs, &config, 1, &count) || count < 1) {
    config = nullptr;  // surfaceless contexts may also be made without a config
  }
  const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                                   3,
                                   EGL_CONTEXT_MINOR_VERSION,
                                   3,
                                   EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                   EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                   EGL_NONE};
  EGLContext ctx = eglCreateContext(dpy, config, EGL_NO_CONTEXT, contextAttribs);
  if (ctx == EGL_NO_CONTEXT) {
    r.error = EGLError("eglCreateContext (OpenGL 3.3 core)");
    eglTerminate(dpy);
    return r;
  }
  if (!eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) {
    r.error = EGLError("eglMakeCurrent");
    eglDestroyContext(dpy, ctx);
    eglTerminate(dpy);
    return r;
  }
  if (std::string err = detail::InstallDevice(); !err.empty()) {
    r.error = err;
    // The context is current by now, and EGL puts off destroying a current context until it is
    // released.
    eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(dpy, ctx);
    eglTerminate(dpy);
    return r;
  }
  r.context = std::unique_ptr<OffscreenContext>(new OffscreenContext);
  r.context->display = dpy;
  r.context->context = ctx;
  return r;
}

OffscreenContext::~OffscreenContext() {
  // Goes first, while the context is still there.
  detail::RemoveDevice();
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(display, context);
  // The display stays initialised: terminating it unloads Mesa's driver, whose one-time
  // allocations would then show up as leaks, and a later Create reuses it.
}

std::string OffscreenContext::Renderer() const {
  const GLubyte* s = glGetString(GL_RENDERER);
  return s ? reinterpret_cast<const char*>(s) : "";
}

}  // namespace platform
