#include "keyboard.h"

namespace vpc {

void Keyboard::event(const KeyEvent& e) {
  if (!masked_) {
    deliver(e);
  } else if (pending_count_ < pending_size) {
    pending_[pending_count_++] = e;
  }
}

void Keyboard::set_masked(bool masked) {
  masked_ = masked;
  if (masked_) return;
  for (int i = 0; i < pending_count_; ++i) deliver(pending_[i]);
  pending_count_ = 0;
}

void Keyboard::deliver(const KeyEvent& e) {
  last_scan_code_ = e.scan_code;
  if (!e.makes_keystroke) return;
  int next = (tail_ + 1) % queue_size;
  if (next == head_) return;  // full: the BIOS beeps and drops it
  queue_[tail_] = e.keystroke;
  tail_ = next;
}

uint16_t Keyboard::take_keystroke() {
  uint16_t k = queue_[head_];
  head_ = (head_ + 1) % queue_size;
  return k;
}

}  // namespace vpc
