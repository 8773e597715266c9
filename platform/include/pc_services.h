// The services of the PC that intro and cycler run on: BIOS video and keyboard calls, the VGA
// registers and frame buffer, DOS print and exit, and the interrupt flag.
//
// Programs reach the machine only through these functions. Each one has the semantics of the
// standard PC service named beside it, so the same program code builds unchanged for a real PC
// (where each is a port access or a software interrupt) and for the emulated PC of the host.
// Nothing here allocates, throws or needs a runtime.
#pragma once

#include <stdint.h>

// VGA ports the programs use.
constexpr uint16_t dac_read_index_port = 0x3C7;   // write: first entry to read
constexpr uint16_t dac_write_index_port = 0x3C8;  // write: first entry to write
constexpr uint16_t dac_data_port = 0x3C9;         // R, G, B of one entry after another
constexpr uint16_t input_status_1_port = 0x3DA;   // bit 3: vertical retrace in progress
constexpr uint8_t vertical_retrace_bit = 0x08;
constexpr uint16_t keyboard_data_port = 0x60;  // the last scan code from the keyboard

// Video modes for set_video_mode.
constexpr uint8_t graphics_mode_13h = 0x13;  // 320 x 200, 256 colours, frame buffer at A000h
constexpr uint8_t text_mode_03h = 0x03;      // 80 x 25 colour text

constexpr uint16_t screen_width = 320;
constexpr uint16_t screen_height = 200;

// INT 10h AH=00h: set the video mode. Mode 13h clears the frame buffer and loads the
// VGA's default 256-colour palette; mode 03h brings the text screen back.
void set_video_mode(uint8_t mode);

// INT 10h AX=1012h: load `count` DAC entries from `first` on, from R, G, B bytes (6-bit values).
void load_dac_block(uint8_t first, uint16_t count, const uint8_t* rgb);

// IN and OUT of one byte.
uint8_t port_in(uint16_t port);
void port_out(uint16_t port, uint8_t value);

// Bytes of the frame buffer segment A000h.
uint8_t vram_read(uint16_t offset);
void vram_write(uint16_t offset, uint8_t value);
// Copies `count` bytes one at a time in ascending order (REP MOVSB with DS = ES = A000h).
void vram_move(uint16_t to, uint16_t from, uint16_t count);

// INT 16h AH=01h: true when a keystroke is waiting; it stays queued.
bool key_waiting();
// INT 16h AH=00h: removes the oldest keystroke, waiting for one if there is none.
// The result holds the scan code in the high byte (AH) and the character in the low (AL);
// a key with no character gives 0 there.
uint16_t read_key();

// INT 21h AH=09h: writes the bytes before the first "$" to standard output.
void dos_print(const char* text);

// INT 21h AH=4Ch: ends the program with this return code.
[[noreturn]] void dos_exit(uint8_t code);

// CLI and STI. While masked, no keyboard event reaches port 60h or the BIOS queue; events that
// happen meanwhile arrive when interrupts are unmasked.
void mask_interrupts();
void unmask_interrupts();
