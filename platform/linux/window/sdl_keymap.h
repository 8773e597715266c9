// Host keys as the PC keyboard sends them: SDL's scancode (a place on the keyboard) to the
// machine's key there, whose set-1 code the keyboard sends. Shift, ctrl, alt and the locks
// are the BIOS's to keep, from the codes it receives (bios_keyboard.*).
#pragma once

#include <SDL_scancode.h>

#include <array>
#include <span>

#include "key_names.h"

namespace vpc {

// The PC key at the place of `key`; nullptr for keys the PC keyboard does not have.
const KeyInfo* pc_key(SDL_Scancode key);

// The event the keyboard sends when `key` goes down (or repeats) or up. False for keys the PC
// keyboard does not have.
bool key_event_for(SDL_Scancode key, bool pressed, KeyEvent& event);

// Every scancode with a PC key, for the tests.
std::span<const SDL_Scancode> mapped_scancodes();

}  // namespace vpc
