#include "x_window_errors.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <stdio.h>

#include <atomic>

#include "x_library.h"

namespace vpc {
namespace {

// One window a run; Xlib calls the handler on whichever thread read the error.
std::atomic<XID> forgotten{None};
XErrorHandler passed_on = nullptr;
// Setting up, on the main thread alone: errors are noted here, the first of them kept.
std::atomic<bool> setting_up{false};
char setup_error[200] = "";
bool setup_error_noted = false;
void (*lost_handler)() = nullptr;

int on_x_error(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow && error->resourceid != None &&
      error->resourceid == forgotten.load())
    return 0;
  if (setting_up.load()) {
    if (!setup_error_noted) {
      char text[120] = "";
      if (const auto get = xlib_function<decltype(XGetErrorText)>("XGetErrorText"))
        get(display, error->error_code, text, sizeof text);
      snprintf(setup_error, sizeof setup_error, "X error %s (request %d.%d)",
               text[0] != '\0' ? text : "of an unknown kind", error->request_code,
               error->minor_code);
      setup_error_noted = true;
    }
    return 0;
  }
  return passed_on != nullptr ? passed_on(display, error) : 0;
}

int on_x_io_error(Display*) {
  if (lost_handler != nullptr) lost_handler();
  _Exit(1);  // a handler that returns has Xlib exit; not reached with ours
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

void watch_x_display(void (*on_lost)()) {
  tolerate_errors_on_forgotten_x_windows();
  const auto set = xlib_function<decltype(XSetIOErrorHandler)>("XSetIOErrorHandler", true);
  if (set == nullptr) return;
  lost_handler = on_lost;
  set(&on_x_io_error);
  setting_up = true;
}

bool take_x_setup_error(std::string& what) {
  if (!setup_error_noted) return false;
  what = setup_error;
  setup_error_noted = false;
  return true;
}

void x_setup_done() { setting_up = false; }

}  // namespace vpc
