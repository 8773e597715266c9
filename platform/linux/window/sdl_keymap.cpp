/*
 * Turns a host key going down or up into a scan code and, for a press, the 16-bit keystroke that
 * goes with it. key_event_for looks the key up in a table, gives up on 0, and marks a release by
 * setting bit 7. A press goes on to bios_keystroke with both the host key and its code, because
 * keys such as Home and keypad 7 share a code but differ in the character they give. No state is
 * kept between calls: the caller supplies the modifiers each time.
 */
#include "sdl_keymap.h"

#include "key_names.h"

namespace vpc {
namespace {

struct Mapping {
  SDL_Scancode key;
  uint8_t code;
};

// Searched by host key, so each key appears once while a code may repeat, as 0x1D does for both
// ctrl keys. No entry may use code 0, which set1_scan_code returns for a key not found.
constexpr Mapping mappings[] = {
    {SDL_SCANCODE_ESCAPE, 0x01},
    {SDL_SCANCODE_1, 0x02},
    {SDL_SCANCODE_2, 0x03},
    {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05},
    {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07},
    {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0A},
    {SDL_SCANCODE_0, 0x0B},
    {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D},
    {SDL_SCANCODE_BACKSPACE, 0x0E},
    {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10},
    {SDL_SCANCODE_W, 0x11},
    {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_T, 0x14},
    {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16},
    {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {SDL_SCANCODE_RETURN, 0x1C},
    {SDL_SCANCODE_KP_ENTER, 0x1C},
    {SDL_SCANCODE_LCTRL, 0x1D},
    {SDL_SCANCODE_RCTRL, 0x1D},
    {SDL_SCANCODE_A, 0x1E},
    {SDL_SCANCODE_S, 0x1F},
    {SDL_SCANCODE_D, 0x20},
    {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22},
    {SDL_SCANCODE_H, 0x23},
    {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25},
    {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29},
    {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_BACKSLASH, 0x2B},
    {SDL_SCANCODE_NONUSHASH, 0x2B},
    {SDL_SCANCODE_Z, 0x2C},
    {SDL_SCANCODE_X, 0x2D},
    {SDL_SCANCODE_C, 0x2E},
    {SDL_SCANCODE_V, 0x2F},
    {SDL_SCANCODE_B, 0x30},
    {SDL_SCANCODE_N, 0x31},
    {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34},
    {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_KP_DIVIDE, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37},
    {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_RALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39},
    {SDL_SCANCODE_CAPSLOCK, 0x3A},
    {SDL_SCANCODE_F1, 0x3B},
    {SDL_SCANCODE_F2, 0x3C},
    {SDL_SCANCODE_F3, 0x3D},
    {SDL_SCANCODE_F4, 0x3E},
    {SDL_SCANCODE_F5, 0x3F},
    {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41},
    {SDL_SCANCODE_F8, 0x42},
    {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45},
    {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_KP_7, 0x47},
    {SDL_SCANCODE_HOME, 0x47},
    {SDL_SCANCODE_KP_8, 0x48},
    {SDL_SCANCODE_UP, 0x48},
    {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_PAGEUP, 0x49},
    {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_4, 0x4B},
    {SDL_SCANCODE_LEFT, 0x4B},
    {SDL_SCANCODE_KP_5, 0x4C},
    {SDL_SCANCODE_KP_6, 0x4D},
    {SDL_SCANCODE_RIGHT, 0x4D},
    {SDL_SCANCODE_KP_PLUS, 0x4E},
    {SDL_SCANCODE_KP_1, 0x4F},
    {SDL_SCANCODE_END, 0x4F},
    {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_DOWN, 0x50},
    {SDL_SCANCODE_KP_3, 0x51},
    {SDL_SCANCODE_PAGEDOWN, 0x51},
    {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_INSERT, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_DELETE, 0x53},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
    {SDL_SCANCODE_F11, 0x57},
    {SDL_SCANCODE_F12, 0x58},
};

// The keypad's own keys, whose character follows num lock (and shift, which inverts it).
char keypad_digit(SDL_Scancode key) {
  // 0 means the key is not one of these; it cannot be confused with the character '0', which is
  // 0x30. Keypad minus and plus are left out because num lock does not affect them.
  switch (key) {
    case SDL_SCANCODE_KP_0:
      return '0';
    case SDL_SCANCODE_KP_1:
      return '1';
    case SDL_SCANCODE_KP_2:
      return '2';
    case SDL_SCANCODE_KP_3:
      return '3';
    case SDL_SCANCODE_KP_4:
      return '4';
    case SDL_SCANCODE_KP_5:
      return '5';
    case SDL_SCANCODE_KP_6:
      return '6';
    case SDL_SCANCODE_KP_7:
      return '7';
    case SDL_SCANCODE_KP_8:
      return '8';
    case SDL_SCANCODE_KP_9:
      return '9';
    case SDL_SCANCODE_KP_PERIOD:
      return '.';
    default:
      return 0;
  }
}

// Besides shift, ctrl and alt this covers the three lock keys: all of them send scan codes but
// queue no keystroke.
bool is_modifier(uint8_t code) {
  return code == 0x1D || code == 0x2A || code == 0x36 || code == 0x38 || code == 0x3A ||
         code == 0x45 || code == 0x46;
}

// The keystroke (scan code << 8 | character) the BIOS queues for a make code with modifiers;
// false where it queues none.
bool bios_keystroke(SDL_Scancode key, uint8_t code, const KeyModifiers& mods, uint16_t& out) {
  if (is_modifier(code) || code == 0x57 || code == 0x58) return false;  // F11/F12: enhanced
  // F1 to F10 have consecutive codes, so fn runs from 0 to 9 and serves as an offset into each
  // modifier's range. It means nothing unless fkey is true.
  const bool fkey = code >= 0x3B && code <= 0x44;
  const int fn = code - 0x3B;
  const KeyInfo* info = find_key_by_scan_code(code);
  // A code without key information gives 0 here, which makes letter false.
  const char plain = info != nullptr ? info->plain : 0;
  const bool letter = plain >= 'a' && plain <= 'z';
  const bool numeric_pad = keypad_digit(key) != 0;
  int ah = code, al = 0;

  // Alt is tested first, so it wins when ctrl or shift is held as well. A letter falls through all
  // the branches below with no character: alt+A gives 0x1E00.
  if (mods.alt) {
    if (fkey) {
      // Alt+F1 gives 0x6800 and alt+F10 gives 0x7100.
      ah = 0x68 + fn;
    } else if (code >= 0x02 && code <= 0x0D) {  // digit row, - and =
      // Alt+1, code 0x02, gives 0x7800; alt with the = key, code 0x0D, gives 0x8300.
      ah = 0x76 + code;
    } else if (code == 0x39) {
      al = ' ';
    } else if (!letter) {
      return false;
    }
  } else if (mods.ctrl) {
    if (fkey) {
      // Ctrl+F1 gives 0x5E00 and ctrl+F10 gives 0x6700.
      ah = 0x5E + fn;
    } else if (letter) {
      // Letters become control characters 1 to 26: ctrl+C gives 3, so the keystroke is 0x2E03.
      al = plain - 'a' + 1;
    } else {
      // Chosen by scan code, so an arrow and its keypad twin act alike here whatever num lock
      // says. Cases that set al keep the key's own code in the high byte; those that set ah
      // replace it and leave the character 0, as ctrl+left does with 0x7300.
      switch (code) {
        case 0x01:
          al = 0x1B;
          break;
        case 0x03:
          break;  // ctrl+2 is the NUL character
        case 0x07:
          al = 0x1E;
          break;
        case 0x0C:
          al = 0x1F;
          break;
        case 0x0E:
          al = 0x7F;
          break;
        case 0x1A:
          al = 0x1B;
          break;
        case 0x1B:
          al = 0x1D;
          break;
        case 0x1C:
          al = 0x0A;
          break;
        case 0x2B:
          al = 0x1C;
          break;
        case 0x39:
          al = ' ';
          break;
        case 0x4B:
          ah = 0x73;
          break;
        case 0x4D:
          ah = 0x74;
          break;
        case 0x4F:
          ah = 0x75;
          break;
        case 0x51:
          ah = 0x76;
          break;
        case 0x47:
          ah = 0x77;
          break;
        case 0x49:
          ah = 0x84;
          break;
        default:
          return false;
      }
    }
  } else if (fkey) {
    // Shift+F1 gives 0x5400 and shift+F10 gives 0x5D00; unshifted, the high byte stays the scan
    // code.
    if (mods.shift) ah = 0x54 + fn;
  } else if (numeric_pad) {
    // Exactly one of num lock and shift gives the digit. With both or neither the character stays
    // 0, so keypad 7 gives 0x4700, the same as Home.
    if (mods.num_lock != mods.shift) al = keypad_digit(key);
  } else if (key == SDL_SCANCODE_KP_MINUS) {
    // Set before the general lookup below, so shift does not change the character.
    al = '-';
  } else if (key == SDL_SCANCODE_KP_PLUS) {
    al = '+';
  } else if (code == 0x0F && mods.shift) {
    // shift+tab: no character
  } else if (info != nullptr) {
    // Caps lock inverts shift for letters only: shift with caps lock gives 'a', while caps lock
    // alone leaves 1 as '1'.
    const bool upper = mods.shift != (letter && mods.caps_lock);
    // The cast keeps a negative char from spreading its sign bits over the scan code in the high
    // byte.
    al = static_cast<uint8_t>(upper ? info->shifted : info->plain);
  }
  // A plain A gives 0x1E61. On the paths that return false, out is left unwritten.
  out = static_cast<uint16_t>(ah << 8 | al);
  return true;
}

}  // namespace

uint8_t set1_scan_code(SDL_Scancode key) {
  for (const Mapping& m : mappings)
    if (m.key == key) return m.code;
  return 0;
}

bool key_event_for(SDL_Scancode key, bool pressed, const KeyModifiers& mods, KeyEvent& event) {
  const uint8_t code = set1_scan_code(key);
  // The caller's event is left untouched for an unknown key.
  if (code == 0) return false;
  event = KeyEvent{};
  if (!pressed) {
    // Releasing A, code 0x1E, sends 0x9E. A release returns here, so it never gets a keystroke.
    event.scan_code = static_cast<uint8_t>(code | 0x80);
    return true;
  }
  event.scan_code = code;
  // A press that queues no keystroke, such as shift or F11, is still an event: its scan code is
  // sent and the result is true.
  event.makes_keystroke = bios_keystroke(key, code, mods, event.keystroke);
  return true;
}

}  // namespace vpc
