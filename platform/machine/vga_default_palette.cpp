// The 256-colour palette a VGA BIOS loads when it sets mode 13h.
//
//   0-15    the 16 CGA colours (EGA palette values)
//   16-31   a grey ramp
//   32-247  9 groups of 24 hues: high, medium and low intensity, each at high, moderate and
//           low saturation; each group walks the colour circle blue, magenta, red, yellow,
//           green, cyan and back towards blue, in 24 steps between 5 levels
//   248-255 black
#include "vga.h"

namespace vpc {
namespace {

constexpr uint8_t cga_colours[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0x2A}, {0x00, 0x2A, 0x00}, {0x00, 0x2A, 0x2A},
    {0x2A, 0x00, 0x00}, {0x2A, 0x00, 0x2A}, {0x2A, 0x15, 0x00}, {0x2A, 0x2A, 0x2A},
    {0x15, 0x15, 0x15}, {0x15, 0x15, 0x3F}, {0x15, 0x3F, 0x15}, {0x15, 0x3F, 0x3F},
    {0x3F, 0x15, 0x15}, {0x3F, 0x15, 0x3F}, {0x3F, 0x3F, 0x15}, {0x3F, 0x3F, 0x3F},
};

constexpr uint8_t grey_ramp[16] = {0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18,
                                   0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};

// Per group, the five levels a component takes from "off" (0) to "full" (4).
constexpr uint8_t group_levels[9][5] = {
    {0x00, 0x10, 0x1F, 0x2F, 0x3F}, {0x1F, 0x27, 0x2F, 0x37, 0x3F}, {0x2D, 0x31, 0x36, 0x3A, 0x3F},
    {0x00, 0x07, 0x0E, 0x15, 0x1C}, {0x0E, 0x11, 0x15, 0x18, 0x1C}, {0x14, 0x16, 0x18, 0x1A, 0x1C},
    {0x00, 0x04, 0x08, 0x0C, 0x10}, {0x08, 0x0A, 0x0C, 0x0E, 0x10}, {0x0B, 0x0C, 0x0D, 0x0F, 0x10},
};

// The colour circle as level numbers of R, G, B.
constexpr uint8_t hue_walk[24][3] = {
    {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
    {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
    {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4},
};

constexpr std::array<uint8_t, dac_bytes> build_default_palette() {
  std::array<uint8_t, dac_bytes> rgb{};
  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = cga_colours[i][c];
  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < 3; ++c) rgb[(16 + i) * 3 + c] = grey_ramp[i];
  for (int g = 0; g < 9; ++g)
    for (int h = 0; h < 24; ++h)
      for (int c = 0; c < 3; ++c) rgb[(32 + g * 24 + h) * 3 + c] = group_levels[g][hue_walk[h][c]];
  return rgb;  // 248-255 stay black
}

}  // namespace

const std::array<uint8_t, dac_bytes> vga_default_palette = build_default_palette();

}  // namespace vpc
