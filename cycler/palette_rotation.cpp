// The palette rotation: writing band_palette into the DAC turned by the current position.
#include "cycler.h"
#include "pc_services.h"

int16_t cycle_position = 0;
int16_t cycle_step = 1;

void write_rotated_palette() {
  // Entry c of band_palette goes to DAC entry first_dac_index + (c + p) mod 200: the entries
  // that fit above first_dac_index + p in one run, then the rest from first_dac_index.
  const uint16_t p = static_cast<uint16_t>(cycle_position);
  const uint16_t all_bytes = cycle_length * 3;
  const uint16_t first_run = all_bytes - 3 * p;

  port_out(dac_write_index_port, static_cast<uint8_t>(first_dac_index + p));
  for (uint16_t i = 0; i < first_run; ++i) port_out(dac_data_port, band_palette[i]);
  port_out(dac_write_index_port, first_dac_index);
  for (uint16_t i = first_run; i < all_bytes; ++i) port_out(dac_data_port, band_palette[i]);
}

void advance_cycle() {
  int16_t next = static_cast<int16_t>(cycle_position + cycle_step);
  if (next >= cycle_length) {
    next = static_cast<int16_t>(next - cycle_length);
  } else if (next < 0) {
    next = static_cast<int16_t>(next + cycle_length);
  }
  cycle_position = next;
}
