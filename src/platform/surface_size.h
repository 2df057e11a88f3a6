// Internal: the size of the window's GL surface as the window system itself has it.
#pragma once

namespace platform::detail {

// The width and height in pixels of the GL drawing surface current on this thread, asked of EGL
// or GLX; false when neither has a current surface. SDL's own idea of the window's size follows
// the requests it made, which a window system without a window manager may never carry out.
bool CurrentSurfaceSize(int& width, int& height);

}  // namespace platform::detail
