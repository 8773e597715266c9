// The palette snapshot and the fade to black, on the in-process machine: what the DAC holds at
// each retrace of the fade, and that interrupts stay masked throughout.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "fake_host.h"
#include "intro.h"
#include "virtual_pc.h"

namespace {

// The DAC and the interrupt mask as a retrace began.
struct Retrace {
  std::vector<uint8_t> dac;
  bool masked;
};

class PaletteFade : public ::testing::Test {
 protected:
  void SetUp() override {
    vpc::machine().reset();
    vpc::machine().host = &host;
    host.on_retrace = [this](uint64_t) {
      const vpc::Machine& m = vpc::machine();
      retraces.push_back(
          {std::vector<uint8_t>(m.vga.dac(), m.vga.dac() + vpc::dac_bytes), m.keyboard.masked()});
    };
    // Every value from 0 to 63 somewhere, and the rest of the DAC in use too.
    for (int i = 0; i < vpc::dac_bytes; ++i) start[i] = static_cast<uint8_t>((i * 7) % 64);
    vpc::machine().vga.load_dac_block(0, vpc::dac_entries, start);
  }
  void TearDown() override {
    vpc::machine().host = nullptr;
    memset(palette_snapshot, 0, sizeof palette_snapshot);
  }
  test_support::FakeHost host;
  std::vector<Retrace> retraces;
  uint8_t start[vpc::dac_bytes];
};

TEST_F(PaletteFade, SnapshotIsTheWholeDacAndUnmasksWhenDone) {
  vpc::machine().keyboard.set_masked(true);
  save_palette();
  EXPECT_EQ(memcmp(palette_snapshot, start, palette_bytes), 0);
  EXPECT_FALSE(vpc::machine().keyboard.masked());
  EXPECT_TRUE(retraces.empty()) << "taking the snapshot waits for nothing";
}

TEST_F(PaletteFade, EachComponentDropsOneStepPerFrameToZeroOverSixtyFourFrames) {
  save_palette();
  fade_out();
  // Retrace k + 1 shows the DAC as the fade's step k wrote it (step 0: the start).
  ASSERT_EQ(retraces.size(), 64u);
  for (size_t k = 0; k < retraces.size(); ++k) {
    EXPECT_TRUE(retraces[k].masked) << "retrace " << k + 1;
    for (int i = 0; i < vpc::dac_bytes; ++i) {
      const int want = start[i] > static_cast<int>(k) ? start[i] - static_cast<int>(k) : 0;
      ASSERT_EQ(retraces[k].dac[i], want) << "after step " << k << ", byte " << i;
    }
  }
  // The ends spelled out: byte 9 starts at 63, byte 0 at 0.
  ASSERT_EQ(start[9], 63);
  ASSERT_EQ(start[0], 0);
  EXPECT_EQ(retraces[62].dac[9], 1);
  EXPECT_EQ(retraces[63].dac[9], 0) << "a 63 is black after step 63";
  for (const auto& retrace : retraces) EXPECT_EQ(retrace.dac[0], 0);
  // Step 64 writes the black palette once more, and nothing wraps below 0.
  for (int i = 0; i < vpc::dac_bytes; ++i) {
    ASSERT_EQ(vpc::machine().vga.dac()[i], 0) << "byte " << i;
    ASSERT_EQ(palette_snapshot[i], 0) << "byte " << i;
  }
  EXPECT_FALSE(vpc::machine().keyboard.masked());
}

}  // namespace
