// The PC services on the emulated PC of this process.
#include <string.h>

#include "pc_services.h"
#include "virtual_pc.h"

using vpc::machine;

void set_video_mode(uint8_t mode) {
  vpc::Machine& m = machine();
  if (m.vga.set_mode(mode)) m.host->video_mode_set(mode);
}

void load_dac_block(uint8_t first, uint16_t count, const uint8_t* rgb) {
  machine().vga.load_dac_block(first, count, rgb);
}

uint8_t port_in(uint16_t port) {
  vpc::Machine& m = machine();
  switch (port) {
    case input_status_1_port:
      return m.read_input_status();
    case keyboard_data_port:
      m.host->poll();
      return m.keyboard.last_scan_code();
    case dac_read_index_port:
    case dac_write_index_port:
    case dac_data_port:
      return m.vga.dac_port_in(port);
    default:
      return 0xFF;  // nothing answers
  }
}

void port_out(uint16_t port, uint8_t value) {
  machine().vga.dac_port_out(port, value);
}

uint8_t vram_read(uint16_t offset) {
  return machine().vga.vram[offset];
}

void vram_write(uint16_t offset, uint8_t value) {
  machine().vga.vram[offset] = value;
}

void vram_move(uint16_t to, uint16_t from, uint16_t count) {
  uint8_t* vram = machine().vga.vram;
  // One byte at a time, ascending, with offsets wrapping inside the segment as REP MOVSB's do.
  // Where neither run wraps and the copy cannot see its own output, that is a memmove.
  const bool wraps = to + count > 65536 || from + count > 65536;
  if (!wraps && (to <= from || to >= from + count)) {
    memmove(vram + to, vram + from, count);
    return;
  }
  for (uint16_t i = 0; i < count; ++i)
    vram[static_cast<uint16_t>(to + i)] = vram[static_cast<uint16_t>(from + i)];
}

bool key_waiting() {
  vpc::Machine& m = machine();
  m.host->poll();
  return m.keyboard.keystroke_waiting();
}

uint16_t read_key() {
  return machine().wait_for_keystroke();
}

void dos_print(const char* text) {
  // As DOS does, everything up to the terminator, which the caller must supply.
  size_t length = 0;
  while (text[length] != '$') ++length;
  machine().host->print(text, length);
}

void dos_exit(uint8_t code) {
  machine().host->exit_program(code);
  __builtin_unreachable();
}

void mask_interrupts() {
  machine().keyboard.set_masked(true);
}

void unmask_interrupts() {
  vpc::Machine& m = machine();
  m.keyboard.set_masked(false);
  m.host->poll();
}
