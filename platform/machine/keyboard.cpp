#include "keyboard.h"

namespace vpc {
namespace {

int key_index(const KeyEvent& e) {
  return (e.scan_code & 0x7F) | (e.extended ? 0x80 : 0);
}

}  // namespace

void Keyboard::event(const KeyEvent& e) {
  if (pending_count_ == pending_size) return;  // the keyboard's buffer is full: lost
  pending_[(pending_head_ + pending_count_++) % pending_size] = e;
  drain();
}

void Keyboard::set_masked(bool masked) {
  masked_ = masked;
  drain();
}

void Keyboard::edge_passed() {
  ++edges_;
  drain();
}

bool Keyboard::may_deliver(const KeyEvent& e) const {
  if (masked_) return false;
  if ((e.scan_code & 0x80) == 0) return true;
  return edges_ >= release_due_[key_index(e)];
}

void Keyboard::drain() {
  while (pending_count_ > 0 && may_deliver(pending_[pending_head_])) {
    deliver(pending_[pending_head_]);
    pending_head_ = (pending_head_ + 1) % pending_size;
    --pending_count_;
  }
}

void Keyboard::deliver(const KeyEvent& e) {
  last_scan_code_ = e.scan_code;
  if ((e.scan_code & 0x80) == 0) release_due_[key_index(e)] = edges_ + edges_held;
  uint16_t keystroke = 0;
  if (!bios_.receive(e.scan_code, e.extended, keystroke)) return;
  int next = (tail_ + 1) % queue_size;
  if (next == head_) return;  // full: the BIOS beeps and drops it
  queue_[tail_] = keystroke;
  tail_ = next;
}

// The queue must not be empty, or head_ passes tail_ and queued() gives 15.
uint16_t Keyboard::take_keystroke() {
  uint16_t k = queue_[head_];
  head_ = (head_ + 1) % queue_size;
  return k;
}

}  // namespace vpc
