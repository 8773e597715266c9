// The intro: a line of text scrolling through a band across the screen while stars fly at the
// viewer; Esc fades to black and prints the credit line.
//
// One flat module: fixed tables and state at file scope, routines that work on them.
#pragma once

#include <stdint.h>

// Entry and frame loop.
[[noreturn]] void intro_main();
void wait_vertical_retrace();

// Colours and texts.
constexpr int intro_colour_count = 23;
extern const uint8_t intro_palette[intro_colour_count * 3];
extern const char credit_message[21];

// The scroll band.
constexpr int glyph_count = 39;
constexpr int font_rows = 9;
constexpr int glyph_width = 8;       // columns of a glyph's cell in the strip
constexpr int slices_per_glyph = 4;  // two columns each: one a frame
constexpr int font_strip_width = 320;
constexpr int scroll_text_length = 192;
// A character's glyph is its position here; the last is the space.
inline constexpr char glyph_order[glyph_count + 1] = "abcdefghijklmnopqrstuvwxyz0123456789-. ";
constexpr uint16_t space_glyph = glyph_count - 1;
// 9 rows of 320 colour bytes, glyph k in columns 8k to 8k + 7 (built at compile time from the
// drawing in font_strip.cpp, hence a reference to the finished table).
extern const uint8_t (&font_strip)[font_rows * font_strip_width];
extern const char scroll_text[scroll_text_length + 1];  // ends with a 0
// The glyph of a character; one missing from glyph_order is drawn as the space.
uint16_t glyph_index(char character);
// Feeds slice 0 to 3 (two columns each) of a glyph in at the right and moves the band left.
void scroll_step(uint16_t glyph, uint16_t slice);

// The starfield.
struct Star {
  int16_t x;
  int16_t y;
  uint16_t z;  // depth; 0 marks a free slot
  uint16_t screen_offset;
};
constexpr int star_slots = 250;
constexpr int star_coord_count = 500;
constexpr uint16_t star_speed = 20;
constexpr uint16_t star_spawn_depth = 4096;
extern Star stars[star_slots];
extern uint16_t active_stars;
extern uint16_t star_x_index;
extern uint16_t star_y_index;
extern const int16_t star_coords[star_coord_count];
void spawn_stars();
void move_and_draw_stars();

// The palette snapshot and fade-out.
constexpr int palette_bytes = 768;
extern uint8_t palette_snapshot[palette_bytes];
void save_palette();
void fade_out();
