// The services of the shipped DOS programs that the test build replaces: the ports, the BIOS
// video and keyboard calls and the interrupt flag, each straight to the hardware.
#include "pc_services.h"
#include "real_mode.h"

void set_video_mode(uint8_t mode) {
  dos::int10(mode);
}

void load_dac_block(uint8_t first, uint16_t count, const uint8_t* rgb) {
  dos::int10(0x1012, first, count, dos::near_offset(rgb));
}

uint8_t port_in(uint16_t port) {
  return dos::inb(port);
}

void port_out(uint16_t port, uint8_t value) {
  dos::outb(port, value);
}

bool key_waiting() {
  return dos::int16_key_waiting();
}

uint16_t read_key() {
  return dos::int16_read_key();
}

void mask_interrupts() {
  asm volatile("cli" ::: "memory");
}

void unmask_interrupts() {
  asm volatile("sti" ::: "memory");
}
