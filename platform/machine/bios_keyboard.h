// The BIOS's side of the keyboard, as INT 9 keeps it: the shift, ctrl and alt keys held, the
// lock keys' states, and the keystroke (scan code << 8 | character) each make code gives with
// them (US layout). Like a PC's BIOS it knows only the set-1 codes it receives, so every host
// gives the same keystrokes for the same keys.
#pragma once

#include <stdint.h>

namespace vpc {

class BiosKeyboard {
 public:
  // A scan code arrived: a make code, or a break code (make | 80h); `extended` when the E0
  // prefix came before it (the grey keys of the enhanced keyboard). True with `keystroke` set
  // when the BIOS queues a keystroke for it.
  bool receive(uint8_t scan_code, bool extended, uint16_t& keystroke);

  bool shift() const { return left_shift_ || right_shift_; }
  bool ctrl() const { return left_ctrl_ || right_ctrl_; }
  bool alt() const { return left_alt_ || right_alt_; }
  bool caps_lock() const { return caps_lock_; }
  bool num_lock() const { return num_lock_; }
  bool scroll_lock() const { return scroll_lock_; }

 private:
  bool keystroke_for(uint8_t code, bool extended, uint16_t& keystroke) const;

  bool left_shift_ = false;
  bool right_shift_ = false;
  bool left_ctrl_ = false;
  bool right_ctrl_ = false;
  bool left_alt_ = false;
  bool right_alt_ = false;
  // The locks start off, and each turns over when its key goes down, not again while the key
  // repeats: the BIOS keeps a bit for "the key is down" beside each state.
  bool caps_lock_ = false;
  bool num_lock_ = false;
  bool scroll_lock_ = false;
  bool caps_down_ = false;
  bool num_down_ = false;
  bool scroll_down_ = false;
};

}  // namespace vpc
