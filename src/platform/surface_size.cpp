// Kept apart from the loop: the X11 headers that GLX brings define names (Status, None) that the
// rest of the framework uses for its own.
#include "platform/surface_size.h"

#include <SDL.h>
#include <epoxy/egl.h>
#include <epoxy/glx.h>

#include <cstring>

namespace platform::detail {

bool CurrentSurfaceSize(int& width, int& height) {
  if (eglGetCurrentContext() != EGL_NO_CONTEXT) {
    EGLDisplay dpy = eglGetCurrentDisplay();
    EGLSurface surface = eglGetCurrentSurface(EGL_DRAW);
    EGLint w = 0, h = 0;
    if (surface == EGL_NO_SURFACE || !eglQuerySurface(dpy, surface, EGL_WIDTH, &w) ||
        !eglQuerySurface(dpy, surface, EGL_HEIGHT, &h) || w <= 0 || h <= 0) {
      return false;
    }
    width = w, height = h;
    return true;
  }
  // GLX only where SDL made its context through it: asking for GLX elsewhere would load libGL.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "x11") != 0) return false;
  Display* dpy = glXGetCurrentDisplay();
  GLXDrawable drawable = glXGetCurrentDrawable();
  if (!dpy || !drawable) return false;
  unsigned int w = 0, h = 0;
  glXQueryDrawable(dpy, drawable, GLX_WIDTH, &w);
  glXQueryDrawable(dpy, drawable, GLX_HEIGHT, &h);
  if (w == 0 || h == 0) return false;
  width = int(w), height = int(h);
  return true;
}

}  // namespace platform::detail
