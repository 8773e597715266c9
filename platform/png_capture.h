// Screenshots: a frame as an 8-bit indexed PNG with the DAC as its palette.
#pragma once

#include <stdint.h>

#include <string>

#include "vga.h"

namespace vpc {

// Writes 320 x 200 `pixels` with the 256-entry `dac` as PLTE and a pHYs chunk for pixels 1.2
// times taller than wide. The file appears complete or not at all: it is written beside its
// final name and renamed. On failure returns false with `error` set.
bool write_frame_png(const std::string& path, const uint8_t* pixels, const uint8_t* dac,
                     std::string& error);

}  // namespace vpc
