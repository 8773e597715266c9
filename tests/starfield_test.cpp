// The starfield: the start table, spawning into free slots, and the projection, retirement
// and colour of each star, on the in-process machine and in the running program.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "intro.h"
#include "test_support.h"
#include "virtual_pc.h"

namespace {

uint8_t* vram() {
  return vpc::machine().vga.vram;
}

TEST(StarCoords, FixedStartThenValuesInRangeCentredNearMinusFortyOne) {
  const int16_t first[] = {11, 170, 138, -242, -39, -283, -72, -129, -164, -14, -4, 101};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(star_coords[i], first[i]) << "entry " << i;
  long sum = 0;
  int ascending = 0;
  for (int i = 0; i < star_coord_count; ++i) {
    EXPECT_GE(star_coords[i], -299) << "entry " << i;
    EXPECT_LE(star_coords[i], 199) << "entry " << i;
    sum += star_coords[i];
    if (i > 0 && star_coords[i] > star_coords[i - 1]) ++ascending;
  }
  EXPECT_NEAR(sum / double(star_coord_count), -41.0, 1.0);
  // No visible order: about as many steps up as down.
  EXPECT_GT(ascending, 200);
  EXPECT_LT(ascending, 300);
}

class Starfield : public ::testing::Test {
 protected:
  void SetUp() override {
    vpc::machine().reset();
    clear_stars();
  }
  void TearDown() override { clear_stars(); }
  static void clear_stars() {
    memset(stars, 0, sizeof stars);
    active_stars = 0;
    star_x_index = 250;
    star_y_index = 125;
  }
  static void occupy_all() {
    for (Star& s : stars) s = {1, 1, 100, 7};
    active_stars = star_slots;
  }
};

TEST_F(Starfield, FirstSpawnFillsEverySlotFromEntriesTwoHundredFiftyAndOneHundredTwentyFive) {
  spawn_stars();
  EXPECT_EQ(active_stars, 250);
  EXPECT_EQ(star_x_index, 0) << "wrapped with the 250th star";
  EXPECT_EQ(star_y_index, 375);
  for (int n = 0; n < star_slots; ++n) {
    ASSERT_EQ(stars[n].x, 8 * star_coords[250 + n]) << "slot " << n;
    ASSERT_EQ(stars[n].y, 8 * star_coords[125 + n]) << "slot " << n;
    ASSERT_EQ(stars[n].z, 4096) << "slot " << n;
    ASSERT_EQ(stars[n].screen_offset, 0) << "slot " << n;
  }
}

TEST_F(Starfield, SpawningStopsWhereTheYIndexWrapsAndGoesOnNextFrame) {
  star_x_index = 10;
  star_y_index = 495;
  spawn_stars();
  EXPECT_EQ(active_stars, 5);
  EXPECT_EQ(star_x_index, 15);
  EXPECT_EQ(star_y_index, 0);
  EXPECT_EQ(stars[4].y, 8 * star_coords[499]);
  EXPECT_EQ(stars[5].z, 0) << "the rest wait for the next frame";
  spawn_stars();
  EXPECT_EQ(active_stars, 250);
  EXPECT_EQ(stars[5].x, 8 * star_coords[15]);
  EXPECT_EQ(stars[5].y, 8 * star_coords[0]);
  EXPECT_EQ(star_x_index, 260);
  EXPECT_EQ(star_y_index, 245);
}

TEST_F(Starfield, FreeSlotsAreFilledInOrderAndKeepTheirLastOffset) {
  occupy_all();
  for (int slot : {3, 100, 249}) {
    stars[slot].z = 0;
    stars[slot].screen_offset = static_cast<uint16_t>(1000 + slot);
    --active_stars;
  }
  spawn_stars();
  EXPECT_EQ(active_stars, 250);
  EXPECT_EQ(star_x_index, 253);
  const int slots[] = {3, 100, 249};
  for (int i = 0; i < 3; ++i) {
    const Star& s = stars[slots[i]];
    EXPECT_EQ(s.x, 8 * star_coords[250 + i]);
    EXPECT_EQ(s.y, 8 * star_coords[125 + i]);
    EXPECT_EQ(s.z, 4096);
    EXPECT_EQ(s.screen_offset, 1000 + slots[i]);
  }
}

TEST_F(Starfield, AFullTableChangesNothing) {
  occupy_all();
  Star before[star_slots];
  memcpy(before, stars, sizeof stars);
  spawn_stars();
  EXPECT_EQ(memcmp(before, stars, sizeof stars), 0);
  EXPECT_EQ(active_stars, 250);
  EXPECT_EQ(star_x_index, 250);
  EXPECT_EQ(star_y_index, 125);
}

// One star in slot 0, moved once: where it is drawn and in which colour, or that it retires.
TEST_F(Starfield, ProjectionRetirementAndColour) {
  constexpr int retired = -1;
  const struct {
    int16_t x, y;
    uint16_t z;
    int sx, sy;  // sx is `retired` when the star must retire
    uint8_t colour;
  } cases[] = {
      {600, -800, 4096, 197, 50, 21},
      {-8, -800, 4096, 160, 50, 21},    // -0.5 truncates to 0
      {-300, -800, 4096, 142, 50, 21},  // -18.75 truncates to -18, not -19
      {300, 600, 4096, 178, 137, 21},
      {1000, -600, 2000, 288, 24, 12},   // products beyond 16 bits
      {-2392, 1592, 4096, 11, 199, 21},  // the table's extremes
      // At depth 256 the offsets are x and y themselves.
      {0, -10, 256, retired, 0, 0},  // sy 90
      {0, 0, 256, retired, 0, 0},    // sy 100
      {0, -11, 256, 160, 89, 6},
      {0, 1, 256, 160, 101, 6},
      {-161, -50, 256, retired, 0, 0},  // sx -1
      {160, -50, 256, retired, 0, 0},   // sx 320
      {-160, -50, 256, 0, 50, 6},
      {159, -50, 256, 319, 50, 6},
      {0, -101, 256, retired, 0, 0},  // sy -1
      {0, 100, 256, retired, 0, 0},   // sy 200
      {0, -100, 256, 160, 0, 6},
      {0, 99, 256, 160, 199, 6},
      // Colour by depth.
      {0, -400, 4095, 160, 75, 20},
      {0, -30, 511, 160, 85, 6},
      {0, -30, 255, 160, 70, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "x " << c.x << " y " << c.y << " z " << c.z);
    SetUp();
    constexpr uint16_t old_offset = 12345;
    vram()[old_offset] = 9;
    stars[0] = {c.x, c.y, c.z, old_offset};
    active_stars = 1;
    move_and_draw_stars();
    EXPECT_EQ(vram()[old_offset], 0) << "the old dot is erased";
    int drawn = 0;
    for (int i = 0; i < 64000; ++i) drawn += vram()[i] != 0;
    if (c.sx == retired) {
      EXPECT_EQ(stars[0].z, 0);
      EXPECT_EQ(active_stars, 0);
      EXPECT_EQ(stars[0].screen_offset, old_offset);
      EXPECT_EQ(drawn, 0);
    } else {
      const uint16_t offset = static_cast<uint16_t>(320 * c.sy + c.sx);
      EXPECT_EQ(stars[0].screen_offset, offset);
      EXPECT_EQ(vram()[offset], c.colour);
      EXPECT_EQ(drawn, 1);
      EXPECT_EQ(stars[0].z, c.z - 20);
      EXPECT_EQ(active_stars, 1);
    }
  }
}

TEST_F(Starfield, FreeSlotsAreSkippedAndADrawnStarIsErasedNextFrame) {
  stars[7] = {1500, -1500, 4096, 0};  // far off centre, so it moves on the screen
  stars[8] = {0, 0, 0, 500};          // free: its offset is left alone
  vram()[500] = 4;
  active_stars = 1;
  move_and_draw_stars();
  const uint16_t first = stars[7].screen_offset;
  EXPECT_EQ(vram()[first], 21);
  move_and_draw_stars();
  EXPECT_EQ(vram()[first], 0) << "offset " << first << " now " << stars[7].screen_offset;
  EXPECT_EQ(vram()[stars[7].screen_offset], 20) << "one step nearer: the darkest grey";
  EXPECT_EQ(vram()[500], 4);
  EXPECT_EQ(stars[7].z, 4096 - 40);
}

TEST_F(Starfield, AStarTooNearToMoveAgainIsRetiredRatherThanWrappingItsDepth) {
  // Table stars are always off the screen by depth 16; one put there by hand is not.
  stars[0] = {0, -2, 16, 0};
  active_stars = 1;
  move_and_draw_stars();
  EXPECT_EQ(vram()[320 * 68 + 160], 5);
  EXPECT_EQ(stars[0].z, 0);
  EXPECT_EQ(active_stars, 0);
}

// The field in the running program: black spawn colour in the first frame (seen at the second
// retrace), and later never a
// star in rows 90 to 100, never more than 250, only the star colours.
TEST(StarfieldRun, StarsKeepOutOfTheBandRowsAndUseTheirColours) {
  const auto run =
      test_support::run_with_screenshots(INTRO_PATH, {"--headless", "--frames", "400"}, {2, 400});
  ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
  for (int frame : {2, 400}) {
    SCOPED_TRACE(frame);
    auto img = run.screenshot(static_cast<uint64_t>(frame));
    ASSERT_TRUE(img.ok);
    int stars_seen = 0, grey = 0;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        const uint8_t v = img.at(x, y);
        if (y >= 90 && y <= 99) {
          ASSERT_TRUE(v == 0 || v == 2 || v == 3) << x << "," << y;
        } else if (y == 100) {
          ASSERT_EQ(v, 0) << "column " << x;
        } else if (v != 0) {
          ASSERT_TRUE(v >= 5 && v <= 21) << x << "," << y << " colour " << int(v);
          if (frame == 2) {
            ASSERT_EQ(v, 21) << x << "," << y;
          }
          ++stars_seen;
          grey += v >= 6 && v <= 20;
        }
      }
    }
    EXPECT_LE(stars_seen, 250);
    EXPECT_GT(stars_seen, frame == 2 ? 100 : 50);
    if (frame == 400) {
      EXPECT_GT(grey, 50);
    }
  }
}

}  // namespace
