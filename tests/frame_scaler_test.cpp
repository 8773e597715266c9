// The window's picture: where it sits, the default size, and the scaled pixels, including that
// redrawing only what changed gives exactly what drawing everything afresh gives.
#include "frame_scaler.h"

#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <vector>

#include "test_frame.h"

namespace {

using vpc::FrameScaler;
using vpc::PictureRect;

using Frame = TestFrame;

struct Output {
  int w, h;
  std::vector<uint32_t> px;
  Output(int w_, int h_) : w(w_), h(h_), px(static_cast<size_t>(w_) * h_, 0xDEADBEEF) {}
  uint8_t* data() { return reinterpret_cast<uint8_t*>(px.data()); }
  uint32_t at(int x, int y) const { return px[static_cast<size_t>(y * w + x)]; }
};

// A grey DAC: entry i is (i & 63) in every channel, 8-bit (v << 2 | v >> 4) once shown.
void grey_dac(Frame& f) {
  for (int i = 0; i < 256; ++i) f.dac[3 * i] = f.dac[3 * i + 1] = f.dac[3 * i + 2] = i & 63;
}
uint32_t grey(int v) {
  const uint32_t c = static_cast<uint32_t>(v << 2 | v >> 4);
  return c << 16 | c << 8 | c;
}

TEST(FitPicture, LargestPictureOfTheRightShapeCentred) {
  struct Case {
    int w, h;
    bool aspect;
    PictureRect want;
  } cases[] = {
      {960, 720, true, {0, 0, 960, 720}},       {1000, 600, true, {100, 0, 800, 600}},
      {800, 1000, true, {0, 200, 800, 600}},    {640, 480, false, {0, 40, 640, 400}},
      {1920, 1080, true, {240, 0, 1440, 1080}},
  };
  for (const Case& c : cases) {
    const PictureRect r = vpc::fit_picture(c.w, c.h, c.aspect);
    EXPECT_EQ(r.x, c.want.x) << c.w << "x" << c.h;
    EXPECT_EQ(r.y, c.want.y) << c.w << "x" << c.h;
    EXPECT_EQ(r.w, c.want.w) << c.w << "x" << c.h;
    EXPECT_EQ(r.h, c.want.h) << c.w << "x" << c.h;
  }
}

TEST(DefaultScale, LargestWindowWithinMostOfTheScreen) {
  EXPECT_EQ(vpc::default_scale(1920, 1080, true), 3);  // 960 x 720
  EXPECT_EQ(vpc::default_scale(2560, 1440, true), 5);  // 1600 x 1200, exactly 5 x 6
  EXPECT_EQ(vpc::default_scale(1280, 720, true), 2);
  // A scale asked for that is too big for the screen comes down to the largest that fits.
  EXPECT_EQ(vpc::largest_fitting_scale(1920, 1080, true), 4);   // 1280 x 960
  EXPECT_EQ(vpc::largest_fitting_scale(1920, 1080, false), 5);  // 1600 x 1000
  EXPECT_EQ(vpc::default_scale(1920, 1080, false), 4);          // 1280 x 800
  EXPECT_EQ(vpc::default_scale(320, 200, true), 1);             // never less than 1
}

TEST(DefaultScale, CrtWindowIsTheLargestTallEnoughForIt) {
  const struct {
    int usable_w, usable_h;
    bool aspect, found;
    int w, h;
  } cases[] = {
      {1920, 1080, true, true, 1280, 960},   // a whole scale, 4
      {1920, 1040, true, true, 1280, 960},   // a panel's worth less
      {2560, 1400, true, true, 1600, 1200},  // 5
      {2560, 1440, true, true, 1920, 1440},  // 6, the whole height
      {1440, 870, true, true, 1160, 870},    // no whole scale is tall enough: the largest 4:3
      {1066, 800, true, true, 1066, 799},    // just tall enough
      {1366, 768, true, false, 0, 0},        // none
      {1920, 1080, false, true, 1600, 1000},
  };
  for (const auto& c : cases) {
    int w = 0, h = 0;
    EXPECT_EQ(vpc::crt_window_size(c.usable_w, c.usable_h, c.aspect, w, h), c.found)
        << c.usable_w << "x" << c.usable_h;
    EXPECT_EQ(w, c.w) << c.usable_w << "x" << c.usable_h;
    EXPECT_EQ(h, c.h) << c.usable_w << "x" << c.usable_h;
  }
}

TEST(FrameScaler, WholeMultiplesArePlainSharpBlocks) {
  Frame f;
  grey_dac(f);
  std::mt19937 rng(7);
  for (uint8_t& p : f.pixels) p = static_cast<uint8_t>(rng());
  for (auto [w, h] : {std::pair{1600, 1200}, std::pair{640, 400}, std::pair{320, 200}}) {
    Output out(w, h);
    FrameScaler s;
    s.configure(w, h, {});
    s.render(f.view(), out.data(), w * 4);
    const int kx = w / 320, ky = h / 200;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(out.at(x, y), grey(f.pixels[(y / ky) * 320 + x / kx] & 63))
            << w << "x" << h << " at " << x << "," << y;
  }
}

TEST(FrameScaler, EdgesStaySharpWithAtMostTwoBlendedPixels) {
  // Black left half and top half, white elsewhere; at sizes that are no whole multiple. Past
  // the whole-number enlargement less than one enlarged pixel is stretched over each edge.
  Frame f;
  grey_dac(f);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) f.pixels[y * 320 + x] = (x >= 160 && y >= 100) ? 63 : 0;
  for (auto [w, h] : {std::pair{960, 720}, std::pair{1000, 750}, std::pair{1280, 960}}) {
    Output out(w, h);
    FrameScaler s;
    s.configure(w, h, {});
    s.render(f.view(), out.data(), w * 4);
    int blended_rows = 0, blended_columns = 0;
    uint32_t last = 0;
    for (int y = 0; y < h; ++y) {
      const uint32_t v = out.at(w - 1, y);
      ASSERT_GE(v & 0xFF, last & 0xFF) << "not monotonic at row " << y;
      blended_rows += v != grey(0) && v != grey(63);
      last = v;
    }
    last = 0;
    for (int x = 0; x < w; ++x) {
      const uint32_t v = out.at(x, h - 1);
      ASSERT_GE(v & 0xFF, last & 0xFF) << "not monotonic at column " << x;
      blended_columns += v != grey(0) && v != grey(63);
      last = v;
    }
    EXPECT_LE(blended_rows, 2) << w << "x" << h;
    EXPECT_LE(blended_columns, 2) << w << "x" << h;
    EXPECT_EQ(out.at(0, 0), grey(0));
    EXPECT_EQ(out.at(w - 1, h - 1), grey(63));
  }
}

TEST(FrameScaler, ChannelsGoWhereTheLayoutPutsThem) {
  Frame f;
  f.dac[0] = 63;  // entry 0: pure red
  FrameScaler s;
  Output out(320, 200);
  s.configure(320, 200, {0, 8, 16});
  s.render(f.view(), out.data(), 320 * 4);
  EXPECT_EQ(out.at(5, 5), 0x0000FFu);
}

TEST(FrameScaler, RedrawingWhatChangedMatchesDrawingAfresh) {
  // Stars appear and vanish and a band scrolls, as in the intro, and now and then the palette
  // changes; each frame drawn over the previous one must equal the frame drawn from nothing.
  for (auto [w, h] : {std::pair{960, 720}, std::pair{1000, 750}, std::pair{700, 437}}) {
    std::mt19937 rng(11);
    Frame f;
    grey_dac(f);
    FrameScaler incremental;
    incremental.configure(w, h, {});
    Output kept(w, h);
    for (int frame = 0; frame < 40; ++frame) {
      for (int i = 0; i < 60; ++i) f.pixels[rng() % vpc::frame_bytes] = rng() & 63;
      memmove(f.pixels + 90 * 320, f.pixels + 90 * 320 + 2, 10 * 320 - 2);
      if (frame % 13 == 12) f.dac[3 * (rng() % 64) + 1] ^= 21;
      const auto& spans = incremental.render(f.view(), kept.data(), w * 4);
      for (const vpc::RowSpan& s : spans) {
        ASSERT_LE(0, s.first);
        ASSERT_LT(s.first, s.end);
        ASSERT_LE(s.end, h);
        ASSERT_LE(0, s.left);
        ASSERT_LT(s.left, s.right);
        ASSERT_LE(s.right, w);
      }
      FrameScaler fresh;
      fresh.configure(w, h, {});
      Output whole(w, h);
      fresh.render(f.view(), whole.data(), w * 4);
      ASSERT_EQ(kept.px, whole.px) << w << "x" << h << " frame " << frame;
    }
  }
}

// A window can be made any size, by a window manager that ignores the minimum or by none at
// all: at every size down to 1 x 1, including those under half the picture's width and height,
// where some source pixels reach no output pixel, every frame drawn over the last equals the
// frame drawn afresh, its blocks lie inside the picture, and nothing is written outside it (the
// rows are given a wider pitch, and rows after the last, to see that).
TEST(FrameScaler, EverySizeDownToOnePixelStaysInsideThePicture) {
  const std::pair<int, int> sizes[] = {{1, 1},     {2, 1},     {1, 2},     {3, 2},     {7, 5},
                                       {100, 75},  {150, 112}, {159, 119}, {160, 120}, {161, 99},
                                       {319, 199}, {320, 1},   {1, 200},   {321, 201}, {641, 401}};
  constexpr uint32_t guard = 0xDEADBEEF;
  for (auto [w, h] : sizes) {
    const int pitch_px = w + 16, rows = h + 4;
    std::vector<uint32_t> kept(static_cast<size_t>(pitch_px) * rows, guard);
    std::mt19937 rng(static_cast<uint32_t>(w * 1000 + h));
    Frame f;
    grey_dac(f);
    FrameScaler incremental;
    incremental.configure(w, h, {});
    for (int frame = 0; frame < 12; ++frame) {
      // A few scattered pixels, a single one at either end of a row, or the palette.
      for (int i = 0; i < 40; ++i) f.pixels[rng() % vpc::frame_bytes] = rng() & 63;
      f.pixels[(rng() % 200) * 320] ^= 1;
      f.pixels[(rng() % 200) * 320 + 319] ^= 1;
      if (frame % 5 == 4) f.dac[3 * (rng() % 64)] ^= 21;
      const auto& spans =
          incremental.render(f.view(), reinterpret_cast<uint8_t*>(kept.data()), pitch_px * 4);
      for (const vpc::RowSpan& s : spans) {
        ASSERT_LE(0, s.first) << w << "x" << h;
        ASSERT_LT(s.first, s.end) << w << "x" << h;
        ASSERT_LE(s.end, h) << w << "x" << h;
        ASSERT_LE(0, s.left) << w << "x" << h;
        ASSERT_LT(s.left, s.right) << w << "x" << h;
        ASSERT_LE(s.right, w) << w << "x" << h;
      }
      FrameScaler fresh;
      fresh.configure(w, h, {});
      Output whole(w, h);
      fresh.render(f.view(), whole.data(), w * 4);
      for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < pitch_px; ++x) {
          const uint32_t got = kept[static_cast<size_t>(y * pitch_px + x)];
          if (x < w && y < h) {
            ASSERT_EQ(got, whole.at(x, y))
                << w << "x" << h << " frame " << frame << " at " << x << "," << y;
          } else {
            ASSERT_EQ(got, guard) << w << "x" << h << " frame " << frame << ": written at " << x
                                  << "," << y << ", outside the picture";
          }
        }
      }
    }
  }
}

TEST(FrameScaler, ReportsJustTheChangedBlockAndNothingForAnUnchangedFrame) {
  Frame f;
  grey_dac(f);
  FrameScaler s;
  Output out(960, 720);
  s.configure(960, 720, {});
  const auto& first = s.render(f.view(), out.data(), 960 * 4);
  ASSERT_EQ(first.size(), 1u);  // everything, the first time
  EXPECT_EQ(first[0].end - first[0].first, 720);
  EXPECT_TRUE(s.render(f.view(), out.data(), 960 * 4).empty());

  f.pixels[100 * 320 + 200] = 40;
  const auto spans = s.render(f.view(), out.data(), 960 * 4);
  ASSERT_EQ(spans.size(), 1u);
  // Source pixel (200, 100) covers output columns 600..602 and rows 360..363.
  EXPECT_LE(spans[0].left, 600);
  EXPECT_GE(spans[0].right, 603);
  EXPECT_LE(spans[0].first, 360);
  EXPECT_GE(spans[0].end, 364);
  EXPECT_LE(spans[0].right - spans[0].left, 8);
  EXPECT_LE(spans[0].end - spans[0].first, 6);
  EXPECT_EQ(out.at(601, 361), grey(40));

  f.dac[5] = 9;  // the palette changed: everything is drawn
  const auto& all = s.render(f.view(), out.data(), 960 * 4);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].right - all[0].left, 960);
}

}  // namespace
