// The emulated PC behind the services: a VGA, a keyboard and the clock of vertical retraces,
// and the host that runs it (a window, a headless runner, a web page).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "keyboard.h"
#include "vga.h"

namespace vpc {

// The VGA's 25.175 MHz dot clock drives mode 13h at 800 x 449 dots a frame (70.086 Hz);
// the vertical retrace pulse lasts two lines.
constexpr uint64_t dot_clock_hz = 25'175'000;
constexpr uint64_t dots_per_frame = 800 * 449;
constexpr uint64_t retrace_dots = 2 * 800;

// Nanoseconds from power-on to a given dot, exactly: 10^9 / 25 175 000 = 40 000 / 1007.
constexpr uint64_t dots_to_ns(uint64_t dots) {
  return dots / 1007 * 40000 + dots % 1007 * 40000 / 1007;
}

// What the machine asks of whoever runs it.
//
// How a run ends: the programs never return, so a host ends a run (the program's exit, a frame
// limit, a closed window, a signal) by jumping straight back to where it started the program,
// with longjmp or, in the browser, a forced exit. Nothing is unwound on the way. So no object
// with a destructor may be alive in any frame between the start of the run and the jump: the
// programs own nothing, and a host forms its messages and releases what it holds after the
// jump, never in the call that jumps.
class MachineHost {
 public:
  virtual ~MachineHost() = default;
  // The clock is about to reach `dot`; a real-time host sleeps until then.
  virtual void wait_for(uint64_t dot) = 0;
  // Retrace `frame` (the first is 1) begins now: the machine's state is that frame's picture.
  virtual void retrace_begins(uint64_t frame) = 0;
  // A chance for the outside world to act: keys arrive, a closed window ends the run.
  virtual void poll() = 0;
  // The program set a video mode (13h or 03h).
  virtual void video_mode_set(uint8_t mode) = 0;
  // Bytes for standard output.
  virtual void print(const char* bytes, size_t count) = 0;
  // The program ends with this return code.
  [[noreturn]] virtual void exit_program(uint8_t code) = 0;
};

class Machine {
 public:
  Vga vga;
  Keyboard keyboard;

  // Retrace clock. Frames are counted as retraces begin; nothing else moves time.
  uint64_t frames_begun = 0;
  bool in_retrace = false;
  uint64_t now_dot = 0;

  MachineHost* host = nullptr;

  // Port 3DAh. A program polls it in a loop; rather than spin, a read that would repeat the
  // value of the previous read lets the clock run to the next edge (retrace start or end)
  // and reports the new state. A program therefore sees every edge, in order, exactly once.
  uint8_t read_input_status();
  // Runs the clock to the next edge.
  void advance_to_next_edge();
  // INT 16h AH=00h: waits, edge by edge, for a keystroke.
  uint16_t wait_for_keystroke();

  // Power-on state, in place (the frame buffer alone is 64 KiB: too big for a temporary on
  // the small stacks some hosts have). The host stays.
  void reset();

 private:
  int last_status_bit_ = -1;
};

// The one machine of this process. Constant-initialised, so it is there before any code runs,
// and reached without a call: the services inline to a load and an offset.
extern constinit Machine the_machine;
inline Machine& machine() {
  return the_machine;
}

}  // namespace vpc
