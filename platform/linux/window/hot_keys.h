// The window's own keys: F12 saves the picture on show, F11 and Alt+Enter go to fullscreen and
// back. They belong to the window: neither their press, repeats nor release reach the PC.
#pragma once

#include <SDL.h>

#include <set>

namespace vpc {

class HotKeys {
 public:
  enum class Action { to_the_pc, none, screenshot, fullscreen };

  // What the window does with a key event: passes it to the PC, or keeps it, acting on a
  // hot key's first press.
  Action take(const SDL_KeyboardEvent& k) {
    const SDL_Scancode sc = k.keysym.scancode;
    const bool down = k.type == SDL_KEYDOWN;
    if (down && !k.repeat && is_hot(sc, k.keysym.mod)) {
      held_.insert(sc);
      return sc == SDL_SCANCODE_F12 ? Action::screenshot : Action::fullscreen;
    }
    if (held_.count(sc) == 0) return Action::to_the_pc;
    if (!down) held_.erase(sc);
    return Action::none;
  }

 private:
  static bool is_hot(SDL_Scancode sc, Uint16 mod) {
    if (sc == SDL_SCANCODE_F11 || sc == SDL_SCANCODE_F12) return true;
    return (sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER) && (mod & KMOD_ALT) != 0;
  }

  std::set<SDL_Scancode> held_;  // hot keys pressed and not yet released
};

}  // namespace vpc
