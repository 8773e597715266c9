#include "bios_keyboard.h"

namespace vpc {
namespace {

// The characters of the keys 00h to 39h without and with shift, by make code (US layout).
// Tab with shift, the keypad and the function keys are the rules' below.
// A row of the keyboard a string.
// clang-format off
constexpr char plain_chars[] =
    "\0\x1b" "1234567890-=" "\b\t" "qwertyuiop[]" "\r\0" "asdfghjkl;'`" "\0\\" "zxcvbnm,./"
    "\0*\0 ";
constexpr char shifted_chars[] =
    "\0\x1b" "!@#$%^&*()_+" "\b\0" "QWERTYUIOP{}" "\r\0" "ASDFGHJKL:\"~" "\0|" "ZXCVBNM<>?"
    "\0*\0 ";
// clang-format on
constexpr uint8_t last_character_key = 0x39;
static_assert(sizeof plain_chars == last_character_key + 2, "a character a key, and the NUL");
static_assert(sizeof shifted_chars == sizeof plain_chars, "the two tables keep step");

// The character of a key of the numeric keypad with num lock on, by make code; 0 for the
// codes 47h to 53h that are not digits (- and +).
constexpr char keypad_digits[] =
    "789\0"   // 47h to 4Ah
    "456\0"   // 4Bh to 4Eh
    "1230.";  // 4Fh to 53h

constexpr uint8_t e0_prefix = 0xE0;

}  // namespace

bool BiosKeyboard::receive(uint8_t scan_code, bool extended, uint16_t& keystroke) {
  if (scan_code == e0_prefix) return false;
  const bool make = (scan_code & 0x80) == 0;
  const uint8_t code = scan_code & 0x7F;
  switch (code) {
    case 0x2A:  // left shift; E0 2A is the shift an enhanced keyboard fakes around grey keys
      if (!extended) left_shift_ = make;
      return false;
    case 0x36:
      if (!extended) right_shift_ = make;
      return false;
    case 0x1D:
      (extended ? right_ctrl_ : left_ctrl_) = make;
      return false;
    case 0x38:
      (extended ? right_alt_ : left_alt_) = make;
      return false;
    case 0x3A:
      if (make && !caps_down_) caps_lock_ = !caps_lock_;
      caps_down_ = make;
      return false;
    case 0x45:
      if (make && !num_down_) num_lock_ = !num_lock_;
      num_down_ = make;
      return false;
    case 0x46:
      if (make && !scroll_down_) scroll_lock_ = !scroll_lock_;
      scroll_down_ = make;
      return false;
    default:
      break;
  }
  return make && keystroke_for(code, extended, keystroke);
}

// The rules of the original INT 16h AH=00h call: keys of the enhanced keyboard that it does
// not know (F11, F12) and chords it has no keystroke for queue nothing.
bool BiosKeyboard::keystroke_for(uint8_t code, bool extended, uint16_t& keystroke) const {
  if (code == 0x57 || code == 0x58) return false;
  const bool fkey = code >= 0x3B && code <= 0x44;
  const int fn = code - 0x3B;
  const char plain = code <= last_character_key ? plain_chars[code] : 0;
  const bool letter = plain >= 'a' && plain <= 'z';
  const bool keypad = !extended && code >= 0x47 && code <= 0x53 && keypad_digits[code - 0x47];
  int ah = code, al = 0;

  if (alt()) {
    if (fkey) {
      ah = 0x68 + fn;
    } else if (code >= 0x02 && code <= 0x0D) {  // digit row, - and =
      ah = 0x76 + code;
    } else if (code == 0x39) {
      al = ' ';
    } else if (!letter) {
      return false;
    }
  } else if (ctrl()) {
    if (fkey) {
      ah = 0x5E + fn;
    } else if (letter) {
      al = plain - 'a' + 1;
    } else {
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
    if (shift()) ah = 0x54 + fn;
  } else if (keypad) {
    if (num_lock() != shift()) al = keypad_digits[code - 0x47];
  } else if (!extended && code == 0x4A) {
    al = '-';
  } else if (!extended && code == 0x4E) {
    al = '+';
  } else if (extended && code == 0x35) {
    al = '/';  // the keypad's /, which shift leaves alone
  } else if (code <= last_character_key) {
    const bool upper = shift() != (letter && caps_lock());
    al = static_cast<uint8_t>(upper ? shifted_chars[code] : plain);
  }
  keystroke = static_cast<uint16_t>(ah << 8 | al);
  return true;
}

}  // namespace vpc
