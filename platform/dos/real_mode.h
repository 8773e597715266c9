// The instructions behind the services on a real-mode PC: port I/O and BIOS/DOS calls.
//
// The code runs as a .COM program: CS = DS = ES = SS, every pointer an offset into that one
// segment. The compiler emits 32-bit operations with size prefixes, so the BIOS and DOS are
// assumed to clobber every general register including the upper halves; EBP is saved by hand
// because the compiler may be using it.
#pragma once

#include <stdint.h>

namespace dos {

constexpr uint16_t vga_segment = 0xA000;

inline uint8_t inb(uint16_t port) {
  uint8_t value;
  asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

inline void outb(uint16_t port, uint8_t value) {
  asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}

// The offset of an object in the program's segment, as BIOS and DOS calls take it.
inline uint16_t near_offset(const void* p) {
  return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

// INT 10h with AX and BX, CX, DX; returns AX.
inline uint16_t int10(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  uint32_t a = ax, b = bx, c = cx, d = dx;
  asm volatile(
      "pushl %%ebp\n\t"
      "pushw %%es\n\t"
      "pushw %%ds\n\t"
      "popw %%es\n\t"
      "int $0x10\n\t"
      "popw %%es\n\t"
      "popl %%ebp"
      : "+a"(a), "+b"(b), "+c"(c), "+d"(d)
      :
      : "esi", "edi", "memory", "cc");
  return static_cast<uint16_t>(a);
}

// INT 16h AH=01h: true when a keystroke is queued (zero flag clear).
inline bool int16_key_waiting() {
  uint32_t a = 0x0100;
  bool waiting;
  asm volatile(
      "pushl %%ebp\n\t"
      "int $0x16\n\t"
      "popl %%ebp"
      : "=@ccnz"(waiting), "+a"(a)
      :
      : "ebx", "ecx", "edx", "esi", "edi", "memory");
  return waiting;
}

// INT 16h AH=00h.
inline uint16_t int16_read_key() {
  uint32_t a = 0x0000;
  asm volatile(
      "pushl %%ebp\n\t"
      "int $0x16\n\t"
      "popl %%ebp"
      : "+a"(a)
      :
      : "ebx", "ecx", "edx", "esi", "edi", "memory", "cc");
  return static_cast<uint16_t>(a);
}

// INT 21h with AX, BX, CX, DX (DS:DX for a buffer in the program's segment). Returns AX, and
// the carry flag in `failed`.
inline uint16_t int21(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx, bool& failed) {
  uint32_t a = ax, b = bx, c = cx, d = dx;
  asm volatile(
      "pushl %%ebp\n\t"
      "int $0x21\n\t"
      "popl %%ebp"
      : "=@ccc"(failed), "+a"(a), "+b"(b), "+c"(c), "+d"(d)
      :
      : "esi", "edi", "memory");
  return static_cast<uint16_t>(a);
}

inline uint16_t int21(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  bool failed;
  return int21(ax, bx, cx, dx, failed);
}

[[noreturn]] inline void terminate(uint8_t code) {
  asm volatile("int $0x21" : : "a"(static_cast<uint32_t>(0x4C00 | code)) : "memory");
  __builtin_unreachable();
}

}  // namespace dos
