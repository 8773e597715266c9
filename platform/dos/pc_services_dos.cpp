// The PC services on a real-mode PC with a VGA under DOS that every DOS build of the programs
// shares: the frame buffer and DOS. The ports, the BIOS video and keyboard calls and the
// interrupt flag are in direct_services.cpp for the shipped programs and in frame_capture.cpp
// for the test build.
#include "pc_services.h"
#include "real_mode.h"

// GNU C++ has no far pointers, so the frame buffer is reached through FS, loaded with A000h
// on every access: nothing else in the program or the BIOS then has to leave FS alone.
uint8_t vram_read(uint16_t offset) {
  uint8_t value;
  asm volatile(
      "movw %w1, %%fs\n\t"
      "movb %%fs:(%2), %0"
      : "=q"(value)
      : "r"(dos::vga_segment), "r"(static_cast<uint32_t>(offset))
      : "memory");
  return value;
}

void vram_write(uint16_t offset, uint8_t value) {
  asm volatile(
      "movw %w0, %%fs\n\t"
      "movb %1, %%fs:(%2)"
      :
      : "r"(dos::vga_segment), "q"(value), "r"(static_cast<uint32_t>(offset))
      : "memory");
}

// REP MOVSB with 16-bit addressing, so SI and DI wrap inside the segment; DS and ES are
// restored before anything else can see them.
void vram_move(uint16_t to, uint16_t from, uint16_t count) {
  uint32_t di = to, si = from, cx = count;
  asm volatile(
      "pushw %%ds\n\t"
      "pushw %%es\n\t"
      "movw %w3, %%ds\n\t"
      "movw %w3, %%es\n\t"
      "cld\n\t"
      "rep movsb\n\t"
      "popw %%es\n\t"
      "popw %%ds"
      : "+D"(di), "+S"(si), "+c"(cx)
      : "r"(dos::vga_segment)
      : "memory");
}

void dos_print(const char* text) {
  dos::int21(0x0900, 0, 0, dos::near_offset(text));
}

void dos_exit(uint8_t code) {
  // Keystrokes typed at the program are the program's: left in the BIOS buffer, COMMAND.COM
  // would read them as a command line once the program has gone.
  while (dos::int16_key_waiting()) dos::int16_read_key();
  dos::terminate(code);
}

// The compiler may call these for copies and clears of arrays and structures.
extern "C" void* memcpy(void* to, const void* from, unsigned long count) {
  auto* d = static_cast<uint8_t*>(to);
  const auto* s = static_cast<const uint8_t*>(from);
  while (count-- != 0) *d++ = *s++;
  return to;
}

extern "C" void* memset(void* to, int value, unsigned long count) {
  auto* d = static_cast<uint8_t*>(to);
  while (count-- != 0) *d++ = static_cast<uint8_t>(value);
  return to;
}
