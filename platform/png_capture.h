// Screenshots: a frame as an 8-bit indexed PNG with the DAC as its palette.
#pragma once

#include <stdint.h>

#include <string>

namespace vpc {

// 6-bit DAC value to 8 bits, spreading 0..63 over 0..255 exactly (63 gives 255).
constexpr uint8_t dac_to_8bit(uint8_t v) {
  return static_cast<uint8_t>(v << 2 | v >> 4);
}

// Writes 320 x 200 `pixels` with the 256-entry `dac` as PLTE and a pHYs chunk for pixels 1.2
// times taller than wide. The file appears complete or not at all: it is written beside its
// final name and renamed. On failure returns false with `error` set.
bool write_frame_png(const std::string& path, const uint8_t* pixels, const uint8_t* dac,
                     std::string& error);

}  // namespace vpc
