// Host keys as the PC keyboard sends them: set-1 scan codes, and the keystrokes the BIOS makes
// of them with shift, ctrl, alt, caps lock and num lock (US layout, by key position).
#pragma once

#include <SDL_scancode.h>
#include <stdint.h>

#include "keyboard.h"

namespace vpc {

struct KeyModifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool caps_lock = false;
  bool num_lock = false;
};

// The set-1 make code of a host key; 0 for keys the PC keyboard does not have. Keys of the
// enhanced keyboard (arrows, the block above them, keypad enter and /) give the code of their
// keypad twin, as the BIOS reports them.
uint8_t set1_scan_code(SDL_Scancode key);

// The event the keyboard sends when `key` goes down (or repeats) or up. False for keys the PC
// keyboard does not have.
bool key_event_for(SDL_Scancode key, bool pressed, const KeyModifiers& mods, KeyEvent& event);

}  // namespace vpc
