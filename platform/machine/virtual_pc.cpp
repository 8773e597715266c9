#include "virtual_pc.h"

#include <memory>
#include <type_traits>

namespace vpc {

constinit Machine the_machine;

void Machine::reset() {
  MachineHost* keep = host;
  // Every part is trivially destructible; constructing over it sets each member's initialiser.
  static_assert(std::is_trivially_destructible_v<Machine>);
  std::construct_at(this);
  host = keep;
}

void Machine::advance_to_next_edge() {
  if (in_retrace) {
    now_dot = frames_begun * dots_per_frame + retrace_dots;
    host->wait_for(now_dot);
    in_retrace = false;
    keyboard.edge_passed();
  } else {
    ++frames_begun;
    now_dot = frames_begun * dots_per_frame;
    host->wait_for(now_dot);
    in_retrace = true;
    // Before the host's keys for this retrace, which then follow any that were waiting.
    keyboard.edge_passed();
    host->retrace_begins(frames_begun);
  }
}

uint8_t Machine::read_input_status() {
  host->poll();
  if (static_cast<int>(in_retrace) == last_status_bit_) advance_to_next_edge();
  last_status_bit_ = in_retrace;
  // Bit 3 is the vertical retrace; bit 0 (display disabled) is set during it too.
  return in_retrace ? 0x09 : 0x00;
}

uint16_t Machine::wait_for_keystroke() {
  for (;;) {
    host->poll();
    if (keyboard.keystroke_waiting()) return keyboard.take_keystroke();
    advance_to_next_edge();
  }
}

}  // namespace vpc
