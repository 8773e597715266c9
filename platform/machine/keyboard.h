// The keyboard side of the PC: the controller's data port 60h and the BIOS keystroke queue
// that INT 9 fills, from the codes it receives, and INT 16h drains.
#pragma once

#include <stdint.h>

#include "bios_keyboard.h"

namespace vpc {

// One thing the keyboard sends: a set-1 scan code (make, or break = make | 80h), after the E0
// prefix for the grey keys of the enhanced keyboard. Hosts send nothing else: the BIOS makes
// the keystrokes.
struct KeyEvent {
  uint8_t scan_code = 0;
  bool extended = false;
};

class Keyboard {
 public:
  // The BIOS buffer has 16 words with one always kept free, so it holds 15 keystrokes; a key
  // that arrives when it is full is dropped.
  static constexpr int queue_capacity = 15;
  // A key stays down in port 60h for at least one frame of the machine's clock (two retrace
  // edges): a program that looks once a frame sees every press, however quickly the key was
  // let go. Automation, remote desktops and on-screen keyboards send such taps.
  static constexpr uint64_t edges_held = 2;

  // A key event from the outside world. It waits, with every event after it, while interrupts
  // are masked, and a release waits until its key has been down for `edges_held` edges.
  void event(const KeyEvent& e);
  void set_masked(bool masked);
  bool masked() const { return masked_; }
  // The machine's clock passed a retrace edge (a start or an end).
  void edge_passed();

  uint8_t last_scan_code() const { return last_scan_code_; }
  const BiosKeyboard& bios() const { return bios_; }
  bool keystroke_waiting() const { return head_ != tail_; }
  uint16_t take_keystroke();
  int queued() const { return (tail_ - head_ + queue_size) % queue_size; }

 private:
  static constexpr int queue_size = queue_capacity + 1;
  static constexpr int pending_size = 256;

  // Delivers waiting events, oldest first, while the next one may go.
  void drain();
  bool may_deliver(const KeyEvent& e) const;
  void deliver(const KeyEvent& e);

  uint8_t last_scan_code_ = 0;
  BiosKeyboard bios_;
  uint16_t queue_[queue_size] = {};
  int head_ = 0;
  int tail_ = 0;
  bool masked_ = false;
  uint64_t edges_ = 0;
  // Per key (make code, and 80h for the grey keys): the edge count from which its release may
  // be delivered.
  uint64_t release_due_[256] = {};
  // Events not yet delivered, oldest first at pending_head_; the keyboard's own buffer.
  KeyEvent pending_[pending_size];
  int pending_head_ = 0;
  int pending_count_ = 0;
};

}  // namespace vpc
