#include "x_window_errors.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <atomic>

#include "x_library.h"

namespace vpc {
namespace {

// One window a run; Xlib calls the handler on whichever thread read the error.
std::atomic<XID> forgotten{None};
XErrorHandler passed_on = nullptr;

int on_x_error(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow && error->resourceid != None &&
      error->resourceid == forgotten.load())
    return 0;
  return passed_on != nullptr ? passed_on(display, error) : 0;
}

}  // namespace

void tolerate_errors_on_forgotten_x_windows() {
  if (passed_on != nullptr) return;
  // The X video driver opens this same library next; it stays loaded for the handler.
  const auto set = xlib_function<decltype(XSetErrorHandler)>("XSetErrorHandler", true);
  if (set == nullptr) return;
  passed_on = set(&on_x_error);
  if (passed_on == &on_x_error) passed_on = nullptr;
}

void forget_x_window(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
    forgotten = info.info.x11.window;
}

}  // namespace vpc
