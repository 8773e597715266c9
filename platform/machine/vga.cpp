/*
 * Switches modes and fills the colour table, either in blocks or byte by byte through the ports.
 * Each path that alters dac_ calls entry_changed(), so colours() knows when to rebuild its cache.
 * Port reads and writes keep separate positions.
 */
#include "vga.h"

#include <string.h>

namespace vpc {

bool Vga::set_mode(uint8_t new_mode) {
  if (new_mode != graphics_mode_13h && new_mode != text_mode_03h) return false;
  mode = new_mode;
  memset(vram, 0, sizeof vram);
  // Text mode clears vram too but leaves the DAC as it was.
  if (new_mode == graphics_mode_13h) {
    memcpy(dac_, vga_default_palette.data(), sizeof dac_);
    entry_changed();
  }
  write_index = read_index = 0;
  write_component = read_component = 0;
  reading = false;
  return true;
}

void Vga::load_dac_block(uint8_t first, uint16_t count, const uint8_t* rgb) {
  // Eight bits wide, so it wraps: first 250 with count 10 fills 250 to 255, then 0 to 3.
  uint8_t entry = first;
  for (uint16_t i = 0; i < count; ++i, ++entry) {
    for (int c = 0; c < 3; ++c) dac_[entry * 3 + c] = rgb[i * 3 + c] & 0x3F;
    entry_changed();
  }
}

void Vga::dac_port_out(uint16_t port, uint8_t value) {
  switch (port) {
    case dac_read_index_port:
      read_index = value;
      read_component = 0;
      reading = true;
      break;
    case dac_write_index_port:
      write_index = value;
      write_component = 0;
      reading = false;
      break;
    case dac_data_port:
      // The entry stays unchanged until the third byte; selecting an index on the write port
      // midway drops the partial triple.
      write_latch[write_component++] = value & 0x3F;
      if (write_component == 3) {
        memcpy(&dac_[write_index * 3], write_latch, 3);
        entry_changed();
        ++write_index;  // wraps from 255 to 0
        write_component = 0;
      }
      break;
    default:
      break;
  }
}

void Vga::refresh_colours() const {
  for (int i = 0; i < dac_entries; ++i) colours_[i] = host_colour(&dac_[i * 3]);
  colours_at_ = dac_changes_;
}

uint8_t Vga::dac_port_in(uint16_t port) {
  switch (port) {
    case dac_read_index_port:
      return reading ? 0x03 : 0x00;
    case dac_write_index_port:
      return write_index;
    case dac_data_port: {
      uint8_t value = dac_[read_index * 3 + read_component++];
      // After the third component the next entry follows, 255 wrapping to 0.
      if (read_component == 3) {
        ++read_index;
        read_component = 0;
      }
      return value;
    }
    default:
      return 0xFF;
  }
}

}  // namespace vpc
