// What one frame costs the programs themselves, on the emulated PC but without its clock:
// the intro's band move and stars, the cycler's palette write.
#include <benchmark/benchmark.h>

#include "cycler.h"
#include "intro.h"
#include "virtual_pc.h"

namespace {

void fresh_screen() {
  vpc::Machine& m = vpc::machine();
  m.reset();
  m.vga.set_mode(graphics_mode_13h);
}

// One frame of the intro's loop minus the retrace wait and key check, glyph by glyph through
// the scroll text. The stars are given time to fill all 250 slots first.
void intro_frame(benchmark::State& state) {
  fresh_screen();
  const char* c = scroll_text;
  uint16_t glyph = glyph_index(*c);
  uint16_t slice = 0;
  auto frame = [&] {
    scroll_step(glyph, slice);
    spawn_stars();
    move_and_draw_stars();
    if (++slice == 4) {
      slice = 0;
      if (*++c == 0) c = scroll_text;
      glyph = glyph_index(*c);
    }
  };
  for (int i = 0; i < 1000; ++i) frame();
  uint64_t stars_drawn = 0;
  for (auto _ : state) {
    frame();
    stars_drawn += active_stars;
  }
  state.counters["stars"] =
      benchmark::Counter(static_cast<double>(stars_drawn), benchmark::Counter::kAvgIterations);
}
BENCHMARK(intro_frame);

void intro_band_only(benchmark::State& state) {
  fresh_screen();
  const uint16_t glyph = glyph_index(scroll_text[0]);
  uint16_t slice = 0;
  for (auto _ : state) {
    scroll_step(glyph, slice);
    slice = (slice + 1) & 3;
  }
}
BENCHMARK(intro_band_only);

void cycler_frame(benchmark::State& state) {
  fresh_screen();
  fill_bands();
  for (auto _ : state) {
    write_rotated_palette();
    advance_cycle();
  }
}
BENCHMARK(cycler_frame);

}  // namespace

BENCHMARK_MAIN();
