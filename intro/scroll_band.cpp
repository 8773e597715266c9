// The scroll band: frame-buffer rows 90 to 99, fed two pixels a frame at its right edge.
//
// The new slice goes into columns 0 and 1 of rows 91 to 99, and then the whole band, seen as
// one run of bytes, moves two bytes down. That carries each row's first two columns to the last
// two of the row above, so the slice arrives at the right edge of rows 90 to 98 in the same
// copy that moves everything else left. Row 99 takes its right edge from row 100, which stays
// background, so it stays background too.
#include "intro.h"
#include "pc_services.h"

namespace {
constexpr uint16_t band_first_row = 90;
constexpr uint16_t band_rows = 10;
constexpr uint16_t slice_first_row = band_first_row + 1;
constexpr uint16_t slice_width = glyph_width / slices_per_glyph;
constexpr uint16_t band_offset = band_first_row * screen_width;  // 28800
constexpr uint16_t band_bytes = band_rows * screen_width;        // 3200
}  // namespace

uint16_t glyph_index(char character) {
  for (uint16_t g = 0; g < glyph_count; ++g) {
    if (glyph_order[g] == character) return g;
  }
  return space_glyph;
}

void scroll_step(uint16_t glyph, uint16_t slice) {
  // Out-of-range arguments draw blank rather than reading beyond the strip.
  if (glyph >= glyph_count || slice >= slices_per_glyph) {
    glyph = space_glyph;
    slice = 0;
  }
  const uint16_t column = glyph * glyph_width + slice * slice_width;
  for (uint16_t r = 0; r < font_rows; ++r) {
    const uint16_t to = (slice_first_row + r) * screen_width;
    const uint16_t from = r * font_strip_width + column;
    vram_write(to, font_strip[from]);
    vram_write(to + 1, font_strip[from + 1]);
  }
  vram_move(band_offset, band_offset + slice_width, band_bytes);
}
