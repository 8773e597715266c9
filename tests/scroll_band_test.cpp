// The scroll band: the font strip's layout, the glyph lookup, and the band after a number of
// frames, on the in-process machine and in the running program.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "intro.h"
#include "test_support.h"
#include "virtual_pc.h"

namespace {

constexpr int band_top = 90;
constexpr int band_rows = 10;

uint8_t strip_at(int glyph, int row, int column) {
  return font_strip[row * font_strip_width + glyph * 8 + column];
}

// What the band's glyph rows should show once `characters` characters of the text have fully
// entered, the last at the right edge: pixel x of glyph row r.
uint8_t expected_band_pixel(int characters, int x, int r) {
  const int from_right = 319 - x;
  const int character = characters - 1 - from_right / 8;
  if (character < 0) return 0;
  const char c = scroll_text[character % scroll_text_length];
  return strip_at(glyph_index(c), r, x % 8);
}

TEST(FontStrip, EveryGlyphKeepsToItsCellAndColours) {
  for (int r = 0; r < font_rows; ++r) {
    for (int x = 0; x < font_strip_width; ++x) {
      const uint8_t v = font_strip[r * font_strip_width + x];
      ASSERT_TRUE(v == 0 || v == 2 || v == 3) << "row " << r << " column " << x;
      if (x >= 8 * glyph_count) {
        ASSERT_EQ(v, 0) << "past the last glyph, column " << x;
      }
    }
  }
  for (int g = 0; g < 36; ++g) {
    SCOPED_TRACE(std::string("glyph ") + glyph_order[g]);
    const bool digit = g >= 26;
    bool has_face = false;
    for (int r = 0; r < font_rows; ++r) {
      EXPECT_EQ(strip_at(g, r, digit ? 0 : 7), 0) << "row " << r;
      for (int c = 0; c < 8; ++c) {
        if (strip_at(g, r, c) != 2) continue;
        has_face = true;
        // Light from the top left: a face run ends in shade, and the bottom row is all shade.
        if (c == 7 || strip_at(g, r, c + 1) == 0) ADD_FAILURE() << "unshaded at " << r << "," << c;
        EXPECT_NE(r, font_rows - 1) << "face on the bottom row, column " << c;
      }
    }
    EXPECT_TRUE(has_face);
    bool bottom_shade = false;
    for (int c = 0; c < 8; ++c) bottom_shade = bottom_shade || strip_at(g, 8, c) == 3;
    EXPECT_TRUE(bottom_shade);
  }
}

TEST(FontStrip, DashDotAndSpaceStandExactlyWhereTheyMust) {
  auto only_in = [](int glyph, int r0, int r1, int c0, int c1) {
    for (int r = 0; r < font_rows; ++r) {
      for (int c = 0; c < 8; ++c) {
        const bool inside = r >= r0 && r <= r1 && c >= c0 && c <= c1;
        EXPECT_EQ(strip_at(glyph, r, c) != 0, inside)
            << "glyph " << glyph << " row " << r << " column " << c;
      }
    }
  };
  only_in(36, 3, 4, 2, 5);  // '-'
  only_in(37, 6, 7, 3, 4);  // '.'
  only_in(38, 1, 0, 1, 0);  // space: nothing at all
}

TEST(GlyphIndex, PositionInTheOrderAndBlankForTheRest) {
  const struct {
    char c;
    uint16_t glyph;
  } cases[] = {{'a', 0},  {'z', 25}, {'0', 26}, {'9', 35},  {'-', 36},   {'.', 37},
               {' ', 38}, {'A', 38}, {'!', 38}, {'\0', 38}, {'\xff', 38}};
  for (const auto& c : cases) EXPECT_EQ(glyph_index(c.c), c.glyph) << int(c.c);
}

TEST(ScrollText, IsOneLineOfFontCharactersEndingInTheFarewell) {
  EXPECT_EQ(strlen(scroll_text), size_t{scroll_text_length});
  const std::string text(scroll_text);
  const std::string farewell = "cu around. . . . . ." + std::string(28, ' ');
  EXPECT_EQ(text.substr(text.size() - farewell.size()), farewell);
  EXPECT_EQ(text.find_first_not_of(glyph_order), std::string::npos);
}

// The band on the in-process machine, fed as the frame loop feeds it, with every byte outside
// rows 90 to 99 holding a pattern that must survive (except row 100's first two columns, which
// the starfield keeps at 0 and the band reads).
class ScrollBand : public ::testing::Test {
 protected:
  void SetUp() override {
    vpc::machine().reset();
    uint8_t* vram = vpc::machine().vga.vram;
    for (int i = 0; i < 65536; ++i) vram[i] = static_cast<uint8_t>(100 + i % 97);
    memset(vram + band_top * 320, 0, band_rows * 320);
    vram[100 * 320] = vram[100 * 320 + 1] = 0;
    memcpy(before, vram, sizeof before);
  }

  void run_frames(int frames) {
    for (int n = 0; n < frames; ++n) {
      scroll_step(glyph_index(scroll_text[(n / 4) % scroll_text_length]), n % 4);
    }
  }

  uint8_t pixel(int x, int y) const { return vpc::machine().vga.vram[y * 320 + x]; }

  void expect_outside_band_untouched() const {
    const uint8_t* vram = vpc::machine().vga.vram;
    for (int i = 0; i < 65536; ++i) {
      if (i >= band_top * 320 && i < (band_top + band_rows) * 320) continue;
      ASSERT_EQ(vram[i], before[i]) << "offset " << i;
    }
    for (int x = 0; x < 320; ++x) ASSERT_EQ(pixel(x, 99), 0) << "row 99, column " << x;
  }

  uint8_t before[65536];
};

TEST_F(ScrollBand, FirstFrameShowsOnlyTheFirstSliceAtTheRightEdge) {
  run_frames(1);
  const uint16_t first = glyph_index(scroll_text[0]);
  for (int r = 0; r < font_rows; ++r) {
    for (int x = 0; x < 320; ++x) {
      const uint8_t want = x >= 318 ? strip_at(first, r, x - 318) : 0;
      ASSERT_EQ(pixel(x, band_top + r), want) << "row " << band_top + r << " column " << x;
    }
  }
  expect_outside_band_untouched();
}

TEST_F(ScrollBand, WholeCharactersAfterFourAndAHundredAndSixtyFrames) {
  for (int frames : {4, 160}) {
    SCOPED_TRACE(frames);
    SetUp();
    run_frames(frames);
    for (int r = 0; r < font_rows; ++r) {
      for (int x = 0; x < 320; ++x) {
        ASSERT_EQ(pixel(x, band_top + r), expected_band_pixel(frames / 4, x, r))
            << "row " << band_top + r << " column " << x;
      }
    }
    expect_outside_band_untouched();
  }
  // After 160 frames the first character's left edge is at column 0.
  const uint16_t first = glyph_index(scroll_text[0]);
  for (int r = 0; r < font_rows; ++r) EXPECT_EQ(pixel(0, band_top + r), strip_at(first, r, 0));
}

TEST_F(ScrollBand, AGlyphOrSliceOutsideTheStripIsDrawnBlank) {
  const uint16_t cases[][2] = {{glyph_count, 0}, {0xFFFF, 3}, {0, 4}};
  for (const auto& c : cases) {
    // Something in the slice's columns that only a blank slice replaces.
    for (int y = band_top + 1; y < band_top + band_rows; ++y) {
      vpc::machine().vga.vram[y * 320] = vpc::machine().vga.vram[y * 320 + 1] = 2;
    }
    scroll_step(c[0], c[1]);
  }
  for (int y = band_top; y < band_top + band_rows; ++y) {
    for (int x = 0; x < 320; ++x) ASSERT_EQ(pixel(x, y), 0) << "row " << y << " column " << x;
  }
  expect_outside_band_untouched();
}

// The band in the running program: at frame 160 the text's first 40 characters fill it, and at
// frame 800, 32 frames into the second pass, the end of the line is followed by its start.
TEST(ScrollBandRun, BandShowsTheTextAndRepeatsIt) {
  const auto run =
      test_support::run_with_screenshots(INTRO_PATH, {"--headless", "--frames", "800"}, {160, 800});
  ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
  for (int frames : {160, 800}) {
    SCOPED_TRACE(frames);
    auto img = run.screenshot(static_cast<uint64_t>(frames));
    ASSERT_TRUE(img.ok);
    for (int row = 0; row < font_rows; ++row) {
      for (int x = 0; x < 320; ++x) {
        ASSERT_EQ(img.at(x, band_top + row), expected_band_pixel(frames / 4, x, row))
            << "row " << band_top + row << " column " << x;
      }
    }
    for (int x = 0; x < 320; ++x) ASSERT_EQ(img.at(x, 99), 0) << "row 99, column " << x;
  }
}

}  // namespace
