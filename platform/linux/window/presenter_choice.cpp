// Which presenter draws the window. The GPU one where OpenGL runs on a GPU; where it runs on the
// CPU (Mesa's llvmpipe and softpipe, SwiftShader) the software surface costs less CPU, so it
// stays, unless the crt look, which only OpenGL draws, was asked for.
//
// Where that can be told without OpenGL it is: making an OpenGL window loads the driver (tens
// of megabytes, and tens of milliseconds before the first frame) even where the picture then
// goes to the surface. An X server that offers no direct rendering (Xvfb, a VNC server) has
// OpenGL drawn on the CPU, or none at all; only where it does is a context made and asked.
#include <X11/Xlib.h>
#include <stdio.h>
#include <string.h>

#include "presenter.h"
#include "x_library.h"

namespace vpc {
namespace {

// What the X display SDL drives offers OpenGL, from its extensions: GLX at all, and a way for
// a client to draw on the GPU itself (DRI3, DRI2, or the proprietary driver's own). Asked on a
// connection of its own, as SDL's is not to be had before a window exists; `known` is false
// where the display cannot be asked (not X, or no answer).
struct XOpenGl {
  bool known = false, glx = false, direct = false;
};

XOpenGl x_display_opengl() {
  XOpenGl found;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || strcmp(driver, "x11") != 0) return found;
  const auto open = xlib_function<decltype(XOpenDisplay)>("XOpenDisplay");
  const auto list = xlib_function<decltype(XListExtensions)>("XListExtensions");
  const auto free_list = xlib_function<decltype(XFreeExtensionList)>("XFreeExtensionList");
  const auto close = xlib_function<decltype(XCloseDisplay)>("XCloseDisplay");
  if (open == nullptr || list == nullptr || free_list == nullptr || close == nullptr) return found;
  ::Display* display = open(nullptr);
  if (display == nullptr) return found;
  int n = 0;
  if (char** names = list(display, &n)) {
    found.known = true;
    for (int i = 0; i < n; ++i) {
      if (strcmp(names[i], "GLX") == 0) found.glx = true;
      if (strcmp(names[i], "DRI3") == 0 || strcmp(names[i], "DRI2") == 0 ||
          strcmp(names[i], "NV-GLX") == 0)
        found.direct = true;
    }
    free_list(names);
  }
  close(display);
  return found;
}

}  // namespace

Uint32 presenter_window_flags(const HostOptions& options) {
  switch (options.presenter) {
    case PresenterChoice::gpu:
      return SDL_WINDOW_OPENGL;
    case PresenterChoice::surface:
    case PresenterChoice::renderer:
      return 0;
    case PresenterChoice::automatic:
      break;
  }
  const XOpenGl x = x_display_opengl();
  if (!x.known) return SDL_WINDOW_OPENGL;  // another system: its OpenGL is asked
  if (options.look == Look::crt) return x.glx ? SDL_WINDOW_OPENGL : 0;
  return x.glx && x.direct ? SDL_WINDOW_OPENGL : 0;
}

std::unique_ptr<Presenter> choose_presenter(SDL_Window* window, const HostOptions& options,
                                            bool accelerated, const char* program,
                                            const std::string& why_no_gl) {
  std::unique_ptr<Presenter> presenter;
  std::string why;
  const bool gl_window = (SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL) != 0;
  switch (options.presenter) {
    case PresenterChoice::gpu:
      presenter = make_gl_presenter(window, options.aspect, options.look, true, program, why);
      if (!presenter) fprintf(stderr, "%s: --presenter gpu: %s\n", program, why.c_str());
      return presenter;
    case PresenterChoice::surface:
      presenter = make_surface_presenter(window, options.aspect);
      break;
    case PresenterChoice::renderer:
      presenter = make_renderer_presenter(window, options.aspect);
      break;
    case PresenterChoice::automatic:
      if (gl_window) {
        presenter = make_gl_presenter(window, options.aspect, options.look,
                                      options.look == Look::crt, program, why);
        if (presenter) return presenter;
      } else {
        why = why_no_gl.empty() ? "the display offers none" : why_no_gl;
      }
      if (options.look == Look::crt)
        fprintf(stderr, "%s: the crt look needs OpenGL (%s); showing sharp\n", program,
                why.c_str());
      if (!accelerated) presenter = make_surface_presenter(window, options.aspect);
      if (!presenter) presenter = make_renderer_presenter(window, options.aspect);
      break;
  }
  if (!presenter) fprintf(stderr, "%s: cannot draw in the window: %s\n", program, SDL_GetError());
  return presenter;
}

}  // namespace vpc
