// A frame made up by a test: its pixels and DAC are the test's, its colours those of the DAC,
// as the session hands a frame to its sinks.
#pragma once

#include <stdint.h>

#include "frame_view.h"

struct TestFrame {
  uint8_t pixels[vpc::frame_bytes] = {};
  uint8_t dac[vpc::dac_bytes] = {};
  uint32_t colours[vpc::dac_entries] = {};

  vpc::FrameView view(uint64_t number = 1) {
    for (int i = 0; i < vpc::dac_entries; ++i) colours[i] = vpc::host_colour(&dac[3 * i]);
    return {number, pixels, dac, colours};
  }
};
