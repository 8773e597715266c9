// One frame as the screen shows it, handed to every frame sink as its retrace begins.
#pragma once

#include <stdint.h>

#include "vga.h"

namespace vpc {

struct FrameView {
  uint64_t frame = 0;                 // 1 for the first retrace of the run
  const uint8_t* pixels = nullptr;    // 320 x 200 DAC entry numbers, row after row
  const uint8_t* dac = nullptr;       // 256 entries of R, G, B, 6-bit values
  const uint32_t* colours = nullptr;  // the DAC's entries as 0x00RRGGBB, 8 bits a channel
};

// The screen with nothing on it: every pixel entry 0, every DAC entry black. What a recording
// of a run that ended before its first frame shows.
inline FrameView black_frame(uint64_t frame) {
  static const uint8_t pixels[frame_bytes] = {};
  static const uint8_t dac[dac_bytes] = {};
  static const uint32_t colours[dac_entries] = {};
  return FrameView{frame, pixels, dac, colours};
}

}  // namespace vpc
