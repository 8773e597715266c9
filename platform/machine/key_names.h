// The keys of a US keyboard that the emulated PC can press: their names for --keys, their
// set-1 scan codes and the characters the BIOS gives for them.
#pragma once

#include <stdint.h>

#include <string_view>

#include "keyboard.h"

namespace vpc {

struct KeyInfo {
  const char* name;  // as written in --keys; nullptr for keys without a name there
  uint8_t scan_code;
  char plain;    // character without shift, 0 if none
  char shifted;  // character with shift, 0 if none
  bool queued;   // whether the BIOS INT 16h AH=00h call delivers a keystroke for it
};

// Upper or lower case alike; nullptr when the name is unknown.
const KeyInfo* find_key(std::string_view name);
const KeyInfo* find_key_by_scan_code(uint8_t scan_code);

// The events of pressing and releasing the key without modifiers.
KeyEvent press_event(const KeyInfo& key);
KeyEvent release_event(const KeyInfo& key);

// The names --keys accepts, for messages.
extern const char* const key_name_summary;

}  // namespace vpc
