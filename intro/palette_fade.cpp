// The palette snapshot taken at start-up and the fade to black on the way out.
//
// Both run with interrupts masked so that nothing else touches the DAC between setting its
// start entry and the run of data.
#include "intro.h"
#include "pc_services.h"

uint8_t palette_snapshot[palette_bytes];

namespace {
constexpr int fade_steps = 64;  // one more than the largest component, so the last is black twice
constexpr uint8_t component_mask = 0x3F;
}  // namespace

void save_palette() {
  mask_interrupts();
  port_out(dac_read_index_port, 0);
  for (uint8_t& component : palette_snapshot) component = port_in(dac_data_port) & component_mask;
  unmask_interrupts();
}

void fade_out() {
  mask_interrupts();
  for (int step = 0; step < fade_steps; ++step) {
    for (uint8_t& component : palette_snapshot) {
      if (component != 0) --component;
    }
    wait_vertical_retrace();
    port_out(dac_write_index_port, 0);
    for (const uint8_t component : palette_snapshot) port_out(dac_data_port, component);
  }
  unmask_interrupts();
}
