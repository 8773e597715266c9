#include "fullscreen.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "x_library.h"

namespace vpc {
namespace {

// Whether a window manager that follows the EWMH runs: it names its own window in the root
// window's _NET_SUPPORTING_WM_CHECK. Off X (Wayland, KMSDRM) fullscreen needs no one else.
bool window_manager_runs(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
  const auto intern = xlib_function<decltype(XInternAtom)>("XInternAtom");
  const auto root = xlib_function<decltype(XDefaultRootWindow)>("XDefaultRootWindow");
  const auto get = xlib_function<decltype(XGetWindowProperty)>("XGetWindowProperty");
  const auto release = xlib_function<decltype(XFree)>("XFree");
  bool found = true;
  if (intern != nullptr && root != nullptr && get != nullptr && release != nullptr) {
    Display* display = info.info.x11.display;
    const Atom check = intern(display, "_NET_SUPPORTING_WM_CHECK", True);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    found = check != None &&
            get(display, root(display), check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                &left, &data) == Success &&
            type == XA_WINDOW && count == 1;
    if (data != nullptr) release(data);
  }
  return found;
}

}  // namespace

Fullscreen::Fullscreen(SDL_Window* window)
    : window_(window),
      by_window_manager_(window_manager_runs(window)),
      on_((SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {}

void Fullscreen::settle_created(int w, int h) {
  if (!on_ || by_window_manager_) return;
  // SDL takes the window for the screen's size, which it is not: leave that, and cover the
  // screen, coming back to the size asked for, centred.
  SDL_SetWindowFullscreen(window_, 0);
  SDL_Rect screen;
  if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window_), &screen) != 0) return;
  windowed_ = SDL_Rect{screen.x + (screen.w - w) / 2, screen.y + (screen.h - h) / 2, w, h};
  cover_screen();
}

void Fullscreen::set(bool on) {
  if (on == on_) return;
  on_ = on;
  if (own_mode_) {
    SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN : 0);
  } else if (by_window_manager_) {
    SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  } else if (on) {
    SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
    SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
    cover_screen();
  } else {
    SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
    SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
  }
}

void Fullscreen::cover_screen() {
  SDL_Rect screen;
  if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window_), &screen) != 0) return;
  SDL_SetWindowPosition(window_, screen.x, screen.y);
  SDL_SetWindowSize(window_, screen.w, screen.h);
}

}  // namespace vpc
