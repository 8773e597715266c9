// A frame kept after its retrace: a copy of what a FrameView points at, for a consumer on
// another thread (the window, the recorders).
#pragma once

#include <string.h>

#include "frame_view.h"
#include "vga.h"

namespace vpc {

struct FrameImage {
  uint64_t frame = 0;
  uint8_t pixels[frame_bytes] = {};
  uint8_t dac[dac_bytes] = {};
  uint32_t colours[dac_entries] = {};

  void copy_from(const FrameView& v) {
    frame = v.frame;
    memcpy(pixels, v.pixels, sizeof pixels);
    memcpy(dac, v.dac, sizeof dac);
    memcpy(colours, v.colours, sizeof colours);
  }
  FrameView view() const { return FrameView{frame, pixels, dac, colours}; }
};

}  // namespace vpc
