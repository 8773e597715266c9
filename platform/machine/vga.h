// The VGA as the programs see it: the mode 13h frame buffer and the DAC colour table with its
// index and data ports, modelled register by register.
#pragma once

#include <stdint.h>

#include <array>

#include "pc_services.h"

namespace vpc {

constexpr int frame_bytes = screen_width * screen_height;
constexpr int dac_entries = 256;
constexpr int dac_bytes = dac_entries * 3;

// A 6-bit DAC value as 8 bits for a host screen or file, spreading 0..63 over 0..255 exactly
// (63 gives 255).
constexpr uint8_t dac_to_8bit(uint8_t v) {
  return static_cast<uint8_t>(v << 2 | v >> 4);
}

// One DAC entry as a host colour: 0x00RRGGBB, 8 bits a channel.
constexpr uint32_t host_colour(const uint8_t* rgb) {
  return static_cast<uint32_t>(dac_to_8bit(rgb[0])) << 16 |
         static_cast<uint32_t>(dac_to_8bit(rgb[1])) << 8 | dac_to_8bit(rgb[2]);
}

struct Vga {
  uint8_t mode = text_mode_03h;
  // The whole of segment A000h, so that any 16-bit offset is a valid byte.
  uint8_t vram[65536] = {};
  // DAC address state. Writes to 3C9h collect a triple and commit it to the write entry,
  // which then advances; reads of 3C9h step through the read entry's components likewise.
  uint8_t write_index = 0;
  uint8_t write_component = 0;
  uint8_t write_latch[3] = {};
  uint8_t read_index = 0;
  uint8_t read_component = 0;
  bool reading = false;  // state reported by 3C7h: the last index written was the read index

  // INT 10h AH=00h. Returns false for modes this VGA does not model (the call is ignored).
  bool set_mode(uint8_t new_mode);
  void load_dac_block(uint8_t first, uint16_t count, const uint8_t* rgb);

  void dac_port_out(uint16_t port, uint8_t value);
  uint8_t dac_port_in(uint16_t port);

  // R, G, B of each entry, 6-bit values. Changed only through the calls above, so that
  // colours() always knows.
  const uint8_t* dac() const { return dac_; }

  // The DAC as every host shows it: host_colour of each entry. Brought up to date when asked
  // for, so a run that shows no frames never pays for it.
  const uint32_t* colours() const {
    if (colours_at_ != dac_changes_) refresh_colours();
    return colours_;
  }

 private:
  void entry_changed() { ++dac_changes_; }
  void refresh_colours() const;

  uint8_t dac_[dac_bytes] = {};
  uint64_t dac_changes_ = 0;  // counts the DAC's changes, so colours() can tell a new palette
  mutable uint32_t colours_[dac_entries] = {};
  mutable uint64_t colours_at_ = 0;  // the dac_changes_ that colours_ shows
};

// The palette a VGA BIOS loads with mode 13h, 256 entries of R, G, B.
extern const std::array<uint8_t, dac_bytes> vga_default_palette;

}  // namespace vpc
