// The keys of a US PC keyboard, the one table of them: each physical key's name as browsers
// give it (KeyboardEvent.code, which every host's key names are mapped to), its set-1 make
// code with or without the E0 prefix, and the names --keys knows. The characters they give
// are the BIOS's (bios_keyboard.*).
#pragma once

#include <stdint.h>

#include <span>
#include <string_view>

#include "keyboard.h"

namespace vpc {

struct KeyInfo {
  const char* name;  // as written in --keys; nullptr for keys without a name there
  const char* code;  // the physical key, as KeyboardEvent.code names it: "KeyA", "ArrowUp"
  uint8_t scan_code;
  bool extended;  // sent after the E0 prefix: a grey key of the enhanced keyboard
};

// Every key, in the order of their codes.
std::span<const KeyInfo> key_table();

// Upper or lower case alike; nullptr when the name is unknown.
const KeyInfo* find_key(std::string_view name);
// By KeyboardEvent.code, exactly; nullptr for a key the PC keyboard does not have.
const KeyInfo* find_key_by_code(std::string_view code);

// The events of pressing and releasing the key.
KeyEvent press_event(const KeyInfo& key);
KeyEvent release_event(const KeyInfo& key);

// A key event as one number, as the page hands them to the machine: the make code, 80h added
// for a release and 100h for the E0 prefix.
constexpr int key_number_release = 0x80;
constexpr int key_number_extended = 0x100;
int key_number(const KeyInfo& key);
KeyEvent key_event_from_number(int number);

// The names --keys accepts, for messages.
extern const char* const key_name_summary;

}  // namespace vpc
