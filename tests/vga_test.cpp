// The VGA model: the DAC's index and data ports and mode 13h.
#include "vga.h"

#include <gtest/gtest.h>

namespace {

TEST(Dac, WriteIndexAdvancesAfterEachTripleAndWraps) {
  vpc::Vga vga;
  vga.dac_port_out(0x3C8, 254);
  const uint8_t values[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  for (uint8_t v : values) vga.dac_port_out(0x3C9, v);
  EXPECT_EQ(vga.dac[254 * 3 + 0], 1);
  EXPECT_EQ(vga.dac[255 * 3 + 2], 6);
  EXPECT_EQ(vga.dac[0 * 3 + 0], 7);  // wrapped to entry 0
  EXPECT_EQ(vga.dac[0 * 3 + 2], 9);
  EXPECT_EQ(vga.dac_port_in(0x3C8), 1);
}

TEST(Dac, KeepsLowSixBitsAndReadsBackSixBitValues) {
  vpc::Vga vga;
  vga.dac_port_out(0x3C8, 10);
  vga.dac_port_out(0x3C9, 0xFF);
  vga.dac_port_out(0x3C9, 0x40);
  vga.dac_port_out(0x3C9, 0x7F);
  vga.dac_port_out(0x3C7, 10);
  EXPECT_EQ(vga.dac_port_in(0x3C9), 0x3F);
  EXPECT_EQ(vga.dac_port_in(0x3C9), 0x00);
  EXPECT_EQ(vga.dac_port_in(0x3C9), 0x3F);
  EXPECT_EQ(vga.dac_port_in(0x3C7), 0x03);  // read mode
}

TEST(Dac, AnIncompleteTripleChangesNothingAndANewIndexRestartsIt) {
  vpc::Vga vga;
  vga.dac_port_out(0x3C8, 5);
  vga.dac_port_out(0x3C9, 20);
  vga.dac_port_out(0x3C9, 21);
  EXPECT_EQ(vga.dac[5 * 3], 0);
  vga.dac_port_out(0x3C8, 6);
  for (uint8_t v : {30, 31, 32}) vga.dac_port_out(0x3C9, v);
  EXPECT_EQ(vga.dac[5 * 3], 0);
  EXPECT_EQ(vga.dac[6 * 3 + 0], 30);
  EXPECT_EQ(vga.dac[6 * 3 + 2], 32);
}

TEST(Dac, ReadsStepThroughEntriesAndWrapAt256) {
  vpc::Vga vga;
  vga.dac[255 * 3 + 2] = 44;
  vga.dac[0] = 12;
  vga.dac_port_out(0x3C7, 255);
  vga.dac_port_in(0x3C9);
  vga.dac_port_in(0x3C9);
  EXPECT_EQ(vga.dac_port_in(0x3C9), 44);
  EXPECT_EQ(vga.dac_port_in(0x3C9), 12);
}

TEST(Dac, BlockLoadFillsConsecutiveEntries) {
  vpc::Vga vga;
  const uint8_t rgb[6] = {1, 2, 3, 0x7F, 5, 6};
  vga.load_dac_block(255, 2, rgb);
  EXPECT_EQ(vga.dac[255 * 3], 1);
  EXPECT_EQ(vga.dac[0], 0x3F);
}

TEST(Mode13h, ClearsTheFrameBufferAndLoadsTheDefaultPalette) {
  vpc::Vga vga;
  vga.vram[1234] = 9;
  vga.dac[3] = 1;
  EXPECT_TRUE(vga.set_mode(0x13));
  EXPECT_EQ(vga.vram[1234], 0);
  // A few well-known entries of the BIOS palette: CGA brown and white, the grey ramp's ends,
  // the first hue of each intensity, the black tail.
  struct Case {
    int entry;
    uint8_t r, g, b;
  } cases[] = {{0, 0, 0, 0},      {6, 0x2A, 0x15, 0x00},  {15, 0x3F, 0x3F, 0x3F},
               {16, 0, 0, 0},     {31, 0x3F, 0x3F, 0x3F}, {32, 0, 0, 0x3F},
               {40, 0x3F, 0, 0},  {56, 0x1F, 0x1F, 0x3F}, {80, 0x2D, 0x2D, 0x3F},
               {104, 0, 0, 0x1C}, {176, 0, 0, 0x10},      {247, 0x0B, 0x0C, 0x10},
               {248, 0, 0, 0},    {255, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(vga.dac[c.entry * 3 + 0], c.r);
    EXPECT_EQ(vga.dac[c.entry * 3 + 1], c.g);
    EXPECT_EQ(vga.dac[c.entry * 3 + 2], c.b);
  }
}

}  // namespace
