// The starfield: up to 250 stars flying at the viewer from depth 4096, 20 nearer each frame.
//
// Stars are projected with 32-bit products and quotients that truncate toward zero, and are
// retired the moment they leave the screen or reach the rows of the scroll band (90 to 100:
// the band and the row that feeds its right edge), so stars and band never erase each other.
#include "intro.h"
#include "pc_services.h"

Star stars[star_slots];
uint16_t active_stars;
uint16_t star_x_index = 250;
uint16_t star_y_index = 125;

namespace {
constexpr int16_t coord_scale = 8;
constexpr int32_t focal = 256;
constexpr int16_t centre_x = 160;
constexpr int16_t centre_y = 100;
constexpr int16_t band_top = 90;
constexpr int16_t band_bottom = 100;
constexpr uint8_t background = 0;
constexpr uint8_t nearest_colour = 5;  // + depth / 256: 21 at spawn depth, 6 the brightest grey

void retire(Star& star) {
  star.z = 0;
  --active_stars;
}

// Steps one cursor through the start coordinates; true when it went round to the start.
bool advance(uint16_t& index) {
  ++index;
  if (index < star_coord_count) return false;
  index = 0;
  return true;
}
}  // namespace

void spawn_stars() {
  uint16_t slot = 0;
  while (active_stars < star_slots) {
    while (slot < star_slots && stars[slot].z != 0) ++slot;
    if (slot == star_slots) return;
    Star& star = stars[slot];
    star.x = static_cast<int16_t>(coord_scale * star_coords[star_x_index]);
    star.y = static_cast<int16_t>(coord_scale * star_coords[star_y_index]);
    star.z = star_spawn_depth;
    ++active_stars;
    advance(star_x_index);
    // Each time the y cursor wraps, this frame's spawning ends there.
    if (advance(star_y_index)) return;
  }
}

void move_and_draw_stars() {
  for (Star& star : stars) {
    if (star.z == 0) continue;
    vram_write(star.screen_offset, background);
    const int32_t depth = star.z;
    const int32_t sx = static_cast<int32_t>(star.x) * focal / depth + centre_x;
    if (sx < 0 || sx >= screen_width) {
      retire(star);
      continue;
    }
    const int32_t sy = static_cast<int32_t>(star.y) * focal / depth + centre_y;
    if (sy < 0 || sy >= screen_height || (sy >= band_top && sy <= band_bottom)) {
      retire(star);
      continue;
    }
    star.screen_offset = static_cast<uint16_t>(sy * screen_width + sx);
    vram_write(star.screen_offset, static_cast<uint8_t>(nearest_colour + star.z / 256));
    // A star this near is always off the screen by the next frame; should one ever be left,
    // it is retired rather than letting its depth wrap round to a far, wrong colour.
    if (star.z <= star_speed) {
      retire(star);
    } else {
      star.z -= star_speed;
    }
  }
}
