// Fullscreen on and off for one window, whether or not a window manager gives it.
#pragma once

#include <SDL.h>

namespace vpc {

// On X fullscreen is the window manager's to give (_NET_WM_STATE_FULLSCREEN). With none
// running (a kiosk started by xinit, a bare Xvfb) the server leaves the window as it was while
// SDL takes it to fill the screen, so the picture would be laid out for a size the window does
// not have: drawn off centre and cropped. There the window covers the screen itself instead,
// which with no window manager nothing else can overlap.
class Fullscreen {
 public:
  explicit Fullscreen(SDL_Window* window);

  // After creating the window, `w` x `h` or with SDL_WINDOW_FULLSCREEN_DESKTOP.
  void settle_created(int w, int h);
  void set(bool on);
  bool on() const { return on_; }
  // Fullscreen from now on switches the display to the mode set for the window
  // (SDL_SetWindowDisplayMode), which needs no window manager.
  void use_display_mode() { own_mode_ = true; }

 private:
  void cover_screen();

  SDL_Window* window_;
  bool by_window_manager_;
  bool on_;
  bool own_mode_ = false;
  SDL_Rect windowed_{};  // where the window was before it covered the screen
};

}  // namespace vpc
