// X errors that come back after the window is gone, as they reach the process: a window
// destroyed with an event to it still on its way from another connection. BadWindow naming
// that window is no error; anything else still reaches the handler in place before.
// Run on a display of its own; exits 0 when both hold.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <stdio.h>

#include "x_window_errors.h"

namespace {

int errors_passed_on = 0;
int count_error(Display*, XErrorEvent*) {
  ++errors_passed_on;
  return 0;
}

// A wake as SDL sends one, from a connection other than the window's.
int send_late_event(Display* other, Window to) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = to;
  event.xclient.message_type = XInternAtom(other, "WM_PROTOCOLS", False);
  event.xclient.format = 8;
  const int before = errors_passed_on;
  XSendEvent(other, to, False, NoEventMask, &event);
  XSync(other, False);  // reads the error back, as SDL's closing its connection does
  return errors_passed_on - before;
}

}  // namespace

int main() {
  // Open throughout: with its last client gone the server resets, refusing connections a while.
  Display* other = XOpenDisplay(nullptr);
  if (other == nullptr) {
    fprintf(stderr, "late_x_errors: no X display\n");
    return 2;
  }
  XSetErrorHandler(&count_error);
  vpc::tolerate_errors_on_forgotten_x_windows();
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    fprintf(stderr, "late_x_errors: no X display: %s\n", SDL_GetError());
    return 2;
  }
  SDL_Window* window = SDL_CreateWindow("late", 0, 0, 64, 48, 0);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || !SDL_GetWindowWMInfo(window, &info)) {
    fprintf(stderr, "late_x_errors: no X window: %s\n", SDL_GetError());
    return 2;
  }
  const Window gone = info.info.x11.window;
  vpc::forget_x_window(window);
  SDL_DestroyWindow(window);
  // SDL puts back the error handler it found when it started.
  SDL_Quit();
  int status = 0;
  if (const int n = send_late_event(other, gone); n != 0) {
    fprintf(stderr, "late_x_errors: BadWindow on the destroyed window passed on (%d)\n", n);
    status = 1;
  }
  // An id no one has made: the error is not this program's to hide.
  if (const int n = send_late_event(other, gone + 0x1000); n != 1) {
    fprintf(stderr, "late_x_errors: BadWindow on another window not passed on (%d)\n", n);
    status = 1;
  }
  XCloseDisplay(other);
  return status;
}
