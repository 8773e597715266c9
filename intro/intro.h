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
constexpr int font_strip_width = 320;
constexpr int scroll_text_length = 192;
extern const char glyph_order[glyph_count + 1];
extern const uint8_t font_strip[font_rows * font_strip_width];
extern const char scroll_text[scroll_text_length + 1];
uint16_t glyph_index(char character);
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
