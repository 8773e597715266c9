// The bands, drawn once: everything that moves afterwards is the palette.
#include "cycler.h"
#include "pc_services.h"

void fill_bands() {
  // Row 10 takes entry 180 and row 189 entry 1, so a colour moving to the next higher entry
  // moves one row up. Rows 0 to 9 and 190 to 199 keep the mode's 0.
  for (int i = 0; i < band_count; ++i) {
    const uint16_t row_start = static_cast<uint16_t>((first_band_row + i) * screen_width);
    const uint8_t colour = static_cast<uint8_t>(band_count - i);
    for (uint16_t x = 0; x < screen_width; ++x) vram_write(row_start + x, colour);
  }
}
