// The cycler: its palette, the rotation through the DAC, the bands, and the program run headless
// with scripted keys.
#include "cycler.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include "virtual_pc.h"

namespace {

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

void PrintTo(const Rgb& c, std::ostream* os) {
  *os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

Rgb palette_entry(int c) {
  return {band_palette[3 * c], band_palette[3 * c + 1], band_palette[3 * c + 2]};
}

Rgb dac_entry(int d) {
  const uint8_t* dac = vpc::machine().vga.dac;
  return {dac[3 * d], dac[3 * d + 1], dac[3 * d + 2]};
}

// The palette as described for the viewer: an orange ramp up to full strength and back, a blue
// ramp up and back, ten entries of black.
Rgb rule_entry(int i) {
  auto orange = [](int k) { return Rgb{k, k / 2, k / 3}; };
  auto blue = [](int k) { return Rgb{k / 2, k / 3, k}; };
  if (i <= 63) return orange(i);
  if (i <= 126) return orange(126 - i);
  if (i <= 157) return blue(2 * (i - 126));
  if (i == 158) return blue(63);
  if (i <= 189) return blue(61 - 2 * (i - 159));
  return {0, 0, 0};
}

TEST(BandPalette, EndsOfEachRamp) {
  const struct {
    int entry;
    Rgb colour;
  } cases[] = {
      {0, {0, 0, 0}},   {63, {63, 31, 21}},  {64, {62, 31, 20}},  {126, {0, 0, 0}},
      {127, {1, 0, 2}}, {157, {31, 20, 62}}, {158, {31, 21, 63}}, {159, {30, 20, 61}},
      {189, {0, 0, 1}}, {190, {0, 0, 0}},    {199, {0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(palette_entry(c.entry), c.colour) << "entry " << c.entry;
}

TEST(BandPalette, EveryEntryFollowsTheRampsAndFitsSixBits) {
  for (int i = 0; i < cycle_length; ++i) {
    EXPECT_EQ(palette_entry(i), rule_entry(i)) << "entry " << i;
    for (int j = 0; j < 3; ++j) EXPECT_LE(band_palette[3 * i + j], 63) << "entry " << i;
  }
}

class CyclerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vpc::machine().reset();
    cycle_position = 0;
    cycle_step = 1;
  }
  void TearDown() override {
    cycle_position = 0;
    cycle_step = 1;
  }
};

// A value no 6-bit write can leave, to see which entries were written.
constexpr uint8_t untouched = 0xAA;

TEST_F(CyclerTest, RotatedPaletteLandsInEntriesOneTo200) {
  for (int p : {0, 1, 57, 198, 199}) {
    SCOPED_TRACE(testing::Message() << "position " << p);
    memset(vpc::machine().vga.dac, untouched, vpc::dac_bytes);
    cycle_position = static_cast<int16_t>(p);
    write_rotated_palette();

    for (int c = 0; c < cycle_length; ++c)
      ASSERT_EQ(dac_entry(1 + (c + p) % 200), palette_entry(c)) << "entry " << c;
    EXPECT_EQ(dac_entry(0), (Rgb{untouched, untouched, untouched}));
    for (int d = 201; d < 256; ++d)
      ASSERT_EQ(dac_entry(d), (Rgb{untouched, untouched, untouched})) << "DAC entry " << d;
    EXPECT_EQ(cycle_position, p) << "writing leaves the position alone";
  }
}

TEST_F(CyclerTest, AtTheLastPositionOneEntryGoesToTheTopAndTheRestFromEntryOne) {
  memset(vpc::machine().vga.dac, untouched, vpc::dac_bytes);
  cycle_position = 199;
  write_rotated_palette();
  EXPECT_EQ(dac_entry(200), palette_entry(0));
  EXPECT_EQ(dac_entry(1), palette_entry(1));
  EXPECT_EQ(dac_entry(199), palette_entry(199));
  // The second run ends just below the first, with no DAC triple left half written.
  EXPECT_EQ(vpc::machine().vga.write_index, 200);
  EXPECT_EQ(vpc::machine().vga.write_component, 0);
}

TEST_F(CyclerTest, AdvanceWrapsBothWays) {
  const struct {
    int position, step, next;
  } cases[] = {
      {0, 1, 1}, {198, 1, 199}, {199, 1, 0}, {0, -1, 199}, {1, -1, 0}, {199, -1, 198},
  };
  for (const auto& c : cases) {
    cycle_position = static_cast<int16_t>(c.position);
    cycle_step = static_cast<int16_t>(c.step);
    advance_cycle();
    EXPECT_EQ(cycle_position, c.next) << c.position << " by " << c.step;
    EXPECT_EQ(cycle_step, c.step);
  }
}

TEST_F(CyclerTest, BandsFillRowsTenTo189WithEntries180DownToOne) {
  uint8_t* vram = vpc::machine().vga.vram;
  memset(vram, untouched, vpc::frame_bytes);
  fill_bands();
  for (int y = 0; y < 200; ++y) {
    const int expected = (y >= 10 && y <= 189) ? 190 - y : untouched;
    for (int x = 0; x < 320; ++x) ASSERT_EQ(vram[320 * y + x], expected) << x << ", " << y;
  }
  EXPECT_EQ(vram[320 * 10], 180);
  EXPECT_EQ(vram[320 * 189 + 319], 1);
  for (int i = vpc::frame_bytes; i < 65536; ++i) ASSERT_EQ(vram[i], 0) << "beyond the screen";
}

}  // namespace
