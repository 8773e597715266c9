// The VGA model: the DAC's index and data ports and mode 13h.
#include "vga.h"

#include <gtest/gtest.h>

namespace {

TEST(Dac, WriteIndexAdvancesAfterEachTripleAndWraps) {
  vpc::Vga vga;
  vga.dac_port_out(0x3C8, 254);
  const uint8_t values[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  for (uint8_t v : values) vga.dac_port_out(0x3C9, v);
  EXPECT_EQ(vga.dac()[254 * 3 + 0], 1);
  EXPECT_EQ(vga.dac()[255 * 3 + 2], 6);
  EXPECT_EQ(vga.dac()[0 * 3 + 0], 7);  // wrapped to entry 0
  EXPECT_EQ(vga.dac()[0 * 3 + 2], 9);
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
  EXPECT_EQ(vga.dac()[5 * 3], 0);
  vga.dac_port_out(0x3C8, 6);
  for (uint8_t v : {30, 31, 32}) vga.dac_port_out(0x3C9, v);
  EXPECT_EQ(vga.dac()[5 * 3], 0);
  EXPECT_EQ(vga.dac()[6 * 3 + 0], 30);
  EXPECT_EQ(vga.dac()[6 * 3 + 2], 32);
}

TEST(Dac, ReadsStepThroughEntriesAndWrapAt256) {
  vpc::Vga vga;
  const uint8_t rgb[6] = {0, 0, 44, 12, 0, 0};
  vga.load_dac_block(255, 2, rgb);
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
  EXPECT_EQ(vga.dac()[255 * 3], 1);
  EXPECT_EQ(vga.dac()[0], 0x3F);
}

// The host colours are cached; each way of changing the DAC must be seen by the next read,
// however many reads came before it.
TEST(Dac, TheHostColoursFollowEveryWayOfWritingTheDac) {
  const struct {
    const char* how;
    void (*write)(vpc::Vga&);
    int entry;
    uint32_t colour;
  } writes[] = {
      {"data port", [](vpc::Vga& v) {
         v.dac_port_out(0x3C8, 7);
         for (uint8_t c : {63, 0, 32}) v.dac_port_out(0x3C9, c);
       }, 7, 0xFF0082},
      {"block load", [](vpc::Vga& v) {
         const uint8_t rgb[3] = {0, 63, 1};
         v.load_dac_block(200, 1, rgb);
       }, 200, 0x00FF04},
      {"mode 13h", [](vpc::Vga& v) { v.set_mode(0x13); }, 15, 0xFFFFFF},
  };
  for (const auto& w : writes) {
    SCOPED_TRACE(w.how);
    vpc::Vga vga;
    EXPECT_EQ(vga.colours()[w.entry], 0u);
    w.write(vga);
    EXPECT_EQ(vga.colours()[w.entry], w.colour);
    // A second write of the same kind after a read: the cache is refreshed each time.
    const uint8_t black[3] = {};
    vga.load_dac_block(static_cast<uint8_t>(w.entry), 1, black);
    EXPECT_EQ(vga.colours()[w.entry], 0u);
    w.write(vga);
    EXPECT_EQ(vga.colours()[w.entry], w.colour);
  }
}

TEST(Mode13h, ClearsTheFrameBufferAndLoadsTheDefaultPalette) {
  vpc::Vga vga;
  vga.vram[1234] = 9;
  const uint8_t red[3] = {1, 0, 0};
  vga.load_dac_block(1, 1, red);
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
    EXPECT_EQ(vga.dac()[c.entry * 3 + 0], c.r);
    EXPECT_EQ(vga.dac()[c.entry * 3 + 1], c.g);
    EXPECT_EQ(vga.dac()[c.entry * 3 + 2], c.b);
  }
}

}  // namespace
