// The cycler: its palette, the rotation through the DAC, the bands, and the program run headless
// with scripted keys.
#include "cycler.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "fake_host.h"
#include "test_support.h"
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
  const uint8_t* dac = vpc::machine().vga.dac();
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

// A value the frame buffer never holds, and a colour of neither ramp, to see what was written.
constexpr uint8_t untouched = 0xAA;
constexpr Rgb untouched_colour{63, 0, 63};

void fill_dac_with_untouched() {
  uint8_t rgb[vpc::dac_bytes];
  for (int d = 0; d < vpc::dac_entries; ++d) {
    rgb[3 * d] = static_cast<uint8_t>(untouched_colour.r);
    rgb[3 * d + 1] = static_cast<uint8_t>(untouched_colour.g);
    rgb[3 * d + 2] = static_cast<uint8_t>(untouched_colour.b);
  }
  vpc::machine().vga.load_dac_block(0, vpc::dac_entries, rgb);
}

TEST_F(CyclerTest, RotatedPaletteLandsInEntriesOneTo200) {
  for (int p : {0, 1, 57, 198, 199}) {
    SCOPED_TRACE(testing::Message() << "position " << p);
    fill_dac_with_untouched();
    cycle_position = static_cast<int16_t>(p);
    write_rotated_palette();

    for (int c = 0; c < cycle_length; ++c)
      ASSERT_EQ(dac_entry(1 + (c + p) % 200), palette_entry(c)) << "entry " << c;
    EXPECT_EQ(dac_entry(0), untouched_colour);
    for (int d = 201; d < 256; ++d)
      ASSERT_EQ(dac_entry(d), untouched_colour) << "DAC entry " << d;
    EXPECT_EQ(cycle_position, p) << "writing leaves the position alone";
  }
}

TEST_F(CyclerTest, AtTheLastPositionOneEntryGoesToTheTopAndTheRestFromEntryOne) {
  fill_dac_with_untouched();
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

// The whole program on the in-process machine, with keys pressed as chosen retraces begin.
struct Press {
  uint64_t frame;
  const char* key;
};

class CyclerProgram : public CyclerTest {
 protected:
  // A fresh start each time, as a new process would have.
  void run_program(std::vector<Press> presses) {
    SetUp();
    host = test_support::FakeHost();
    host.frame_limit = 1000;  // a program that never ends stops here
    host.on_retrace = [presses](uint64_t frame) {
      for (const Press& p : presses) {
        if (p.frame == frame) test_support::press_key(p.key);
        if (p.frame + 1 == frame) test_support::release_key(p.key);
      }
    };
    host.run(cycler_main);
    EXPECT_EQ(host.printed, "") << "the cycler prints nothing";
    vpc::machine().host = nullptr;
  }
  test_support::FakeHost host;
};

TEST_F(CyclerProgram, AnyKeyButSpaceNegatesTheStepThenEndsInTextModeWithCodeZero) {
  // "f1" and the arrow give no character; "esc" and "enter" give control characters.
  for (const char* key : {"a", "f1", "up", "esc", "enter", "0"}) {
    SCOPED_TRACE(key);
    run_program({{7, key}});
    EXPECT_EQ(host.exit_code, 0);
    EXPECT_EQ(host.exit_frame, 7u) << "the key is taken in the frame it arrives";
    EXPECT_EQ(host.modes, (std::vector<uint8_t>{0x13, 0x03}));
    EXPECT_EQ(vpc::machine().vga.mode, 0x03);
    EXPECT_EQ(cycle_step, -1);
  }
}

TEST_F(CyclerProgram, KeysArrivingTogetherAreTakenOneAFrame) {
  run_program({{5, "space"}, {5, "space"}, {5, "space"}, {5, "a"}});
  EXPECT_EQ(host.exit_code, 0);
  EXPECT_EQ(host.exit_frame, 8u);
  EXPECT_EQ(cycle_step, 1) << "four keys, four negations";
}

// What the picture of one frame shows, seen from the screenshot alone.
struct Picture {
  // The rotation whose colours the 180 bands show, or -1 if none fits or several do.
  int position = -1;
  bool bands_in_place = true;  // rows 10 to 189 in entries 180 to 1, the rest in entry 0
};

Picture look_at(const test_support::PngImage& png) {
  Picture seen;
  for (int y = 0; y < 200; ++y) {
    const int entry = (y >= 10 && y <= 189) ? 190 - y : 0;
    for (int x = 0; x < 320; ++x) seen.bands_in_place &= png.at(x, y) == entry;
  }
  int matches = 0;
  for (int p = 0; p < cycle_length; ++p) {
    bool fits = true;
    for (int d = 1; d <= band_count && fits; ++d) {
      const int c = (d - 1 - p + cycle_length) % cycle_length;
      for (int j = 0; j < 3; ++j) {
        const uint8_t v = band_palette[3 * c + j];
        fits &= png.palette[3 * d + j] == static_cast<uint8_t>(v << 2 | v >> 4);
      }
    }
    if (fits) {
      seen.position = p;
      ++matches;
    }
  }
  if (matches != 1) seen.position = -1;
  return seen;
}

struct HeadlessRun {
  test_support::RunResult result;
  std::vector<Picture> pictures;  // frames 1 to n
};

HeadlessRun run_headless(const std::string& keys, int frames) {
  std::vector<std::string> args = {"--headless", "--no-aspect", "--frames", std::to_string(frames)};
  if (!keys.empty()) args.insert(args.end(), {"--keys", keys});
  std::vector<uint64_t> all;
  for (int f = 1; f <= frames; ++f) all.push_back(static_cast<uint64_t>(f));
  const auto shots = test_support::run_with_screenshots(CYCLER_PATH, args, all);
  HeadlessRun run{shots.result, {}};
  for (uint64_t f : all) {
    const auto png = shots.screenshot(f);
    run.pictures.push_back(png.ok ? look_at(png) : Picture{-2, false});
  }
  return run;
}

TEST(CyclerRun, PositionsShownFrameByFrame) {
  const struct {
    const char* what;
    const char* keys;
    std::vector<int> positions;  // of frames 1, 2, ...
  } cases[] = {
      {"streams up from position 0", "", {0, 1, 2, 3, 4, 5, 6, 7}},
      // The key is seen after the frame's palette has been written and advanced, so one more
      // step goes the old way.
      {"a space reverses", "5:space", {0, 1, 2, 3, 4, 5, 4, 3, 2}},
      {"a second space restores the direction",
       "5:space,9:space",
       {0, 1, 2, 3, 4, 5, 4, 3, 2, 1, 2, 3}},
      {"stepping back from 0 gives 199", "1:space", {0, 1, 0, 199, 198, 197}},
      {"two spaces in one frame are two reversals",
       "5:space,5:space",
       {0, 1, 2, 3, 4, 5, 4, 5, 6, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto run = run_headless(c.keys, static_cast<int>(c.positions.size()));
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
    std::vector<int> shown;
    for (const Picture& p : run.pictures) {
      shown.push_back(p.position);
      EXPECT_TRUE(p.bands_in_place);
    }
    EXPECT_EQ(shown, c.positions);
  }
}

TEST(CyclerRun, StreamingOnFromPosition199GivesZero) {
  const auto run = run_headless("", 202);
  ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
  EXPECT_EQ(run.pictures[198].position, 198);
  EXPECT_EQ(run.pictures[199].position, 199);
  EXPECT_EQ(run.pictures[200].position, 0);
  EXPECT_EQ(run.pictures[201].position, 1);
}

TEST(CyclerRun, FirstFrameHasBlackOnTheBottomBandAndEntry179OnTheTop) {
  const std::string dir = test_support::temp_dir();
  const auto r = test_support::run(CYCLER_PATH, {"--headless", "--no-aspect", "--frames", "1",
                                                 "--screenshot", "1:" + dir + "/1.png"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto png = test_support::read_png(dir + "/1.png");
  ASSERT_TRUE(png.ok);
  const int bottom = png.at(0, 189), top = png.at(319, 10);
  EXPECT_EQ(bottom, 1);
  EXPECT_EQ(top, 180);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(png.palette[3 * bottom + j], 0);
  // Entry 179 is on the way down the blue ramp, strength 21: (10, 7, 21) in 6 bits.
  EXPECT_EQ(png.palette[3 * top], 10 << 2 | 10 >> 4);
  EXPECT_EQ(png.palette[3 * top + 1], 7 << 2 | 7 >> 4);
  EXPECT_EQ(png.palette[3 * top + 2], 21 << 2 | 21 >> 4);
}

TEST(CyclerRun, EndsWithCodeZeroOnTheFrameOfTheKey) {
  for (const char* key : {"a", "f1", "left"}) {
    SCOPED_TRACE(key);
    const std::string dir = test_support::temp_dir();
    // Only the program can end this run before frame 50.
    const auto r = test_support::run(
        CYCLER_PATH, {"--headless", "--no-aspect", "--frames", "50", "--keys",
                      std::string("3:space,6:") + key, "--screenshot", "6:" + dir + "/6.png"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(test_support::read_png(dir + "/6.png").ok);
    // The frame after the key is never reached.
    const auto later = test_support::run(
        CYCLER_PATH, {"--headless", "--no-aspect", "--frames", "50", "--keys",
                      std::string("3:space,6:") + key, "--screenshot", "7:" + dir + "/7.png"});
    EXPECT_EQ(later.exit_code, 1);
    EXPECT_NE(later.err.find("the run ended at frame 6"), std::string::npos) << later.err;
  }
}

// F11 and F12 put a scan code in the keyboard but the BIOS makes no keystroke of them, so the
// program never sees a key: headless, --keys ones do not end it.
TEST(CyclerRun, F11AndF12GiveNoKeystrokeAndDoNotEndIt) {
  for (const char* key : {"f11", "f12"}) {
    SCOPED_TRACE(key);
    const std::string dir = test_support::temp_dir();
    const auto r = test_support::run(
        CYCLER_PATH, {"--headless", "--no-aspect", "--frames", "50", "--keys",
                      std::string("6:") + key, "--screenshot", "40:" + dir + "/40.png"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(test_support::read_png(dir + "/40.png").ok);
  }
}

}  // namespace
