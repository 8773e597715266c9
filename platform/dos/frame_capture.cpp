// The input services of the DOS test build: the same retrace and DAC as the shipped programs,
// but keys come from a script on the command line and chosen frames are written to files, so
// that a run in an emulator can be laid beside a run of the emulated PC, frame by frame.
//
// Frame k is the picture as the k-th vertical retrace begins, as the program sees it: the k-th
// time a read of Input Status #1 finds bit 3 set after a read that found it clear. Counting the
// program's own reads, not time, keeps the numbering the emulated PC's even where writing a
// file makes the program miss real retraces.
//
// Command line, words separated by spaces:
//   N          write frame N to FNNNNN.BIN: 64000 frame-buffer bytes, then 768 DAC bytes
//   kN:SSCC    a key goes down as retrace N begins and up as retrace N + 1 begins: scan code
//              SS, keystroke character CC (hex); kN:SS for a key that queues no keystroke
//   m          also write the state right after graphics mode 13h is set, as frame 0: the
//              mode's own palette, before the program changes any of it
//   tN         timing: from frame 2 on, count frames for N BIOS timer ticks, print
//              "frames F ticks N" and end
// The run ends, in text mode with return code 0, after the last frame asked for.
#include "keyboard.h"
#include "pc_services.h"
#include "real_mode.h"

extern "C" const uint8_t psp_command_tail[];  // the PSP's length byte and text

namespace {

struct ScriptedKey {
  uint16_t frame = 0;
  vpc::KeyEvent press;
};

constexpr int max_captures = 32;
constexpr int max_keys = 16;
uint16_t capture_frames[max_captures];
int capture_count;
uint16_t last_capture_frame;
constinit ScriptedKey keys[max_keys];
int key_count;
uint16_t timing_ticks;
bool capture_mode_set;
bool script_read;

// The program's frames, and its keyboard as port 60h and the BIOS would show it: the emulated
// PC's own model, fed from the script instead of the real keyboard.
uint16_t frame;
bool last_read_clear;  // false before the first read, as a retrace then is not a new one
constinit vpc::Keyboard keyboard;
int held[max_keys];
int held_count;
uint32_t timing_start_tick;

// What the program last did to the DAC's address, so a capture can put it back.
enum class DacAccess : uint8_t { none, writing, reading };
DacAccess dac_access;
uint8_t dac_start;
uint16_t dac_components;
uint8_t dac_latch[2];

uint16_t read_number(const uint8_t*& p, const uint8_t* end, int base) {
  uint16_t value = 0;
  while (p < end) {
    uint8_t c = *p;
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && (c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
      digit = (c | 0x20) - 'a' + 10;
    } else {
      break;
    }
    value = static_cast<uint16_t>(value * base + digit);
    ++p;
  }
  return value;
}

void read_script() {
  script_read = true;
  const uint8_t* p = psp_command_tail + 1;
  const uint8_t* end = p + psp_command_tail[0];
  while (p < end) {
    const uint8_t c = *p;
    if (c == ' ' || c == '\t' || c == '\r') {
      ++p;
    } else if ((c | 0x20) == 'k') {
      ++p;
      ScriptedKey k{};
      k.frame = read_number(p, end, 10);
      if (p < end && *p == ':') ++p;
      // A scan code, or a whole keystroke (scan code and character) whose character the BIOS
      // model makes again from the code.
      const uint8_t* start = p;
      const uint16_t code = read_number(p, end, 16);
      k.press.scan_code = static_cast<uint8_t>(p - start > 2 ? code >> 8 : code);
      if (key_count < max_keys) keys[key_count++] = k;
    } else if ((c | 0x20) == 'm') {
      ++p;
      capture_mode_set = true;
    } else if ((c | 0x20) == 't') {
      ++p;
      timing_ticks = read_number(p, end, 10);
    } else if (c >= '0' && c <= '9') {
      const uint16_t n = read_number(p, end, 10);
      if (capture_count < max_captures) capture_frames[capture_count++] = n;
      if (n > last_capture_frame) last_capture_frame = n;
    } else {
      ++p;  // not a word of the script
    }
  }
}

void keys_at_retrace() {
  // As on the emulated PC: the keyboard's clock passes the last retrace's end and this one's
  // start, the keys pressed at the last retrace go up, then this frame's go down.
  keyboard.edge_passed();
  keyboard.edge_passed();
  for (int i = 0; i < held_count; ++i) {
    vpc::KeyEvent up;
    up.scan_code = static_cast<uint8_t>(keys[held[i]].press.scan_code | 0x80);
    keyboard.event(up);
  }
  held_count = 0;
  for (int i = 0; i < key_count; ++i) {
    if (keys[i].frame != frame) continue;
    keyboard.event(keys[i].press);
    held[held_count++] = i;
  }
}

uint32_t bios_ticks() {
  // The timer count at 0040:006Ch, read with interrupts off so its two words agree.
  uint32_t ticks;
  asm volatile(
      "pushfw\n\t"
      "cli\n\t"
      "movw $0x40, %%ax\n\t"
      "movw %%ax, %%fs\n\t"
      "movl %%fs:0x6C, %0\n\t"
      "popfw"
      : "=r"(ticks)
      :
      : "eax", "memory");
  return ticks;
}

void print_number(uint32_t n) {
  char text[12];
  int i = 11;
  text[i] = '$';
  do {
    text[--i] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  dos_print(text + i);
}

[[noreturn]] void finish() {
  set_video_mode(text_mode_03h);
  dos_exit(0);
}

uint8_t dac_buffer[768];

void write_capture() {
  char name[] = "F00000.BIN";
  uint16_t n = frame;
  for (int i = 5; i >= 1; --i) {
    name[i] = static_cast<char>('0' + n % 10);
    n /= 10;
  }
  bool failed;
  const uint16_t handle = dos::int21(0x3C00, 0, 0, dos::near_offset(name), failed);
  if (failed) return;

  // The frame buffer straight from A000h:0000 with DS pointing there for the call.
  uint32_t a = 0x4000, b = handle, c = 64000, d = 0;
  asm volatile(
      "pushl %%ebp\n\t"
      "pushw %%ds\n\t"
      "movw %w4, %%ds\n\t"
      "int $0x21\n\t"
      "popw %%ds\n\t"
      "popl %%ebp"
      : "+a"(a), "+b"(b), "+c"(c), "+d"(d)
      : "r"(dos::vga_segment)
      : "esi", "edi", "memory", "cc");

  dos::outb(dac_read_index_port, 0);
  for (uint8_t& v : dac_buffer) v = dos::inb(dac_data_port);
  dos::int21(0x4000, handle, sizeof dac_buffer, dos::near_offset(dac_buffer));
  dos::int21(0x3E00, handle);

  // Leave the DAC's address where the program had it, mid-triple included.
  const uint8_t entry = static_cast<uint8_t>(dac_start + dac_components / 3);
  const int partial = dac_components % 3;
  if (dac_access == DacAccess::writing) {
    dos::outb(dac_write_index_port, entry);
    for (int i = 0; i < partial; ++i) dos::outb(dac_data_port, dac_latch[i]);
  } else if (dac_access == DacAccess::reading) {
    dos::outb(dac_read_index_port, entry);
    for (int i = 0; i < partial; ++i) dos::inb(dac_data_port);
  }
}

void retrace_begins() {
  ++frame;
  keys_at_retrace();
  for (int i = 0; i < capture_count; ++i)
    if (capture_frames[i] == frame) write_capture();

  if (timing_ticks != 0) {
    if (frame == 2) {
      // Start on a tick boundary: wait for the count to change, then count from there.
      const uint32_t t = bios_ticks();
      while (bios_ticks() == t) {
      }
      timing_start_tick = bios_ticks();
    } else if (frame > 2 && bios_ticks() - timing_start_tick >= timing_ticks) {
      const uint16_t frames = static_cast<uint16_t>(frame - 2);
      set_video_mode(text_mode_03h);
      dos_print("frames $");
      print_number(frames);
      dos_print(" ticks $");
      print_number(bios_ticks() - timing_start_tick);
      dos_print("\r\n$");
      dos_exit(0);
    }
  }
  if (timing_ticks == 0 && frame >= last_capture_frame) finish();
}

}  // namespace

uint8_t port_in(uint16_t port) {
  if (!script_read) read_script();
  if (port == keyboard_data_port) return keyboard.last_scan_code();
  const uint8_t value = dos::inb(port);
  if (port == input_status_1_port) {
    const bool in_retrace = (value & vertical_retrace_bit) != 0;
    const bool begins = in_retrace && last_read_clear;
    last_read_clear = !in_retrace;
    if (begins) retrace_begins();
  } else if (port == dac_data_port && dac_access == DacAccess::reading) {
    ++dac_components;
  }
  return value;
}

void port_out(uint16_t port, uint8_t value) {
  dos::outb(port, value);
  if (port == dac_write_index_port || port == dac_read_index_port) {
    dac_access = port == dac_write_index_port ? DacAccess::writing : DacAccess::reading;
    dac_start = value;
    dac_components = 0;
  } else if (port == dac_data_port && dac_access == DacAccess::writing) {
    if (dac_components % 3 < 2) dac_latch[dac_components % 3] = value;
    ++dac_components;
  }
}

// The BIOS leaves the DAC's address as it likes.
void load_dac_block(uint8_t first, uint16_t count, const uint8_t* rgb) {
  dos::int10(0x1012, first, count, dos::near_offset(rgb));
  dac_access = DacAccess::none;
}

void set_video_mode(uint8_t mode) {
  if (!script_read) read_script();
  dos::int10(mode);
  dac_access = DacAccess::none;
  if (mode == graphics_mode_13h && capture_mode_set && frame == 0) write_capture();
}

bool key_waiting() {
  return keyboard.keystroke_waiting();
}

uint16_t read_key() {
  // Frames go by while the program waits, as they do on the emulated PC.
  while (!keyboard.keystroke_waiting()) port_in(input_status_1_port);
  return keyboard.take_keystroke();
}

void mask_interrupts() {
  asm volatile("cli" ::: "memory");
  keyboard.set_masked(true);
}

void unmask_interrupts() {
  keyboard.set_masked(false);
  asm volatile("sti" ::: "memory");
}
