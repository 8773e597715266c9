// The cycler: 180 one-pixel bands, each in a DAC entry of its own, through which a 200-colour
// palette of orange and blue ramps is rotated one entry a frame. A space reverses the stream;
// any other key ends the program.
//
// One flat module: fixed tables and state at file scope, routines that work on them.
#pragma once

#include <stdint.h>

// Entry and frame loop.
[[noreturn]] void cycler_main();

// The bands: rows 10 to 189, row 190 - d in DAC entry d.
constexpr int band_count = 180;
constexpr int first_band_row = 10;
void fill_bands();

// The rotating palette.
constexpr int16_t cycle_length = 200;   // entries in the cycle, 600 bytes
constexpr uint8_t first_dac_index = 1;  // where entry 0 lands at position 0
extern const uint8_t band_palette[cycle_length * 3];
extern int16_t cycle_position;  // 0 to 199
extern int16_t cycle_step;      // +1 streams up, -1 down
void write_rotated_palette();
void advance_cycle();
