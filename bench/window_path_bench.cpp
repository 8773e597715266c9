// The window's side of a frame: turning the picture through the DAC into 32-bit pixels at the
// window's size, and, where there is a display, handing the changed rows to it the way the
// window does on a software surface (the path it takes under X without a GPU).
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <string.h>

#include <vector>

#include "cycler.h"
#include "frame_image.h"
#include "frame_scaler.h"
#include "intro.h"
#include "presenter.h"
#include "virtual_pc.h"

namespace {

using Frame = vpc::FrameImage;

void keep(std::vector<Frame>& frames) {
  const vpc::Vga& vga = vpc::machine().vga;
  frames.emplace_back().copy_from({0, vga.vram, vga.dac(), vga.colours()});
}

// Real frames of each program, made once: the intro in full flight, a whole cycle of the
// cycler.
const std::vector<Frame>& intro_frames() {
  static std::vector<Frame> frames = [] {
    std::vector<Frame> out;
    vpc::Machine& m = vpc::machine();
    m.reset();
    m.vga.set_mode(graphics_mode_13h);
    m.vga.load_dac_block(0, intro_colour_count, intro_palette);
    const char* c = scroll_text;
    for (int i = 0; i < 1256; ++i) {
      const uint16_t glyph = glyph_index(*c);
      scroll_step(glyph, static_cast<uint16_t>(i & 3));
      spawn_stars();
      move_and_draw_stars();
      if ((i & 3) == 3 && *++c == 0) c = scroll_text;
      if (i >= 1000) keep(out);
    }
    return out;
  }();
  return frames;
}

const std::vector<Frame>& cycler_frames() {
  static std::vector<Frame> frames = [] {
    std::vector<Frame> out;
    vpc::Machine& m = vpc::machine();
    m.reset();
    m.vga.set_mode(graphics_mode_13h);
    fill_bands();
    for (int i = 0; i < cycle_length; ++i) {
      write_rotated_palette();
      advance_cycle();
      keep(out);
    }
    return out;
  }();
  return frames;
}

// Output sizes: the picture in 4:3 windows of 3, 4 and 5 times 320 x 240.
void sizes(benchmark::internal::Benchmark* b) {
  for (int scale : {3, 4, 5}) b->Args({scale * 320, scale * 240});
}

void convert(benchmark::State& state, const std::vector<Frame>& frames) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  std::vector<uint32_t> out(static_cast<size_t>(w) * h);
  vpc::FrameScaler scaler;
  scaler.configure(w, h, vpc::PixelLayout{});
  size_t i = 0;
  for (auto _ : state) {
    const Frame& f = frames[i++ % frames.size()];
    benchmark::DoNotOptimize(
        scaler.render(f.view(), reinterpret_cast<uint8_t*>(out.data()), w * 4));
    benchmark::ClobberMemory();
  }
}

void convert_intro_frame(benchmark::State& state) {
  convert(state, intro_frames());
}
void convert_cycler_frame(benchmark::State& state) {
  convert(state, cycler_frames());
}
BENCHMARK(convert_intro_frame)->Apply(sizes);
BENCHMARK(convert_cycler_frame)->Apply(sizes);

// Conversion and presenting together, in a window of the size the programs pick on this
// display. Needs a display (an X server such as Xvfb); without one it says so and is skipped.
void present(benchmark::State& state, const std::vector<Frame>& frames) {
  // As the window does by default: the window system's own surface, not one drawn through GL.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    state.SkipWithError("no display");
    return;
  }
  SDL_Rect usable;
  SDL_GetDisplayUsableBounds(0, &usable);
  int w, h;
  vpc::window_size_for_scale(vpc::default_scale(usable.w, usable.h, true), true, w, h);
  SDL_Window* window =
      SDL_CreateWindow("bench", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h, 0);
  SDL_Surface* surface = window != nullptr ? SDL_GetWindowSurface(window) : nullptr;
  if (surface == nullptr || surface->format->BytesPerPixel != 4) {
    state.SkipWithError("no 32-bit window surface");
    if (window != nullptr) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return;
  }
  const SDL_PixelFormat* format = surface->format;
  const vpc::PictureRect rect = vpc::fit_picture(surface->w, surface->h, true);
  vpc::FrameScaler scaler;
  scaler.configure(rect.w, rect.h, {format->Rshift, format->Gshift, format->Bshift});
  uint8_t* out = static_cast<uint8_t*>(surface->pixels) + rect.y * surface->pitch + rect.x * 4;
  std::vector<SDL_Rect> rects;
  size_t i = 0;
  for (auto _ : state) {
    const Frame& f = frames[i++ % frames.size()];
    const std::vector<vpc::RowSpan>& spans = scaler.render(f.view(), out, surface->pitch);
    rects.clear();
    for (const vpc::RowSpan& s : spans)
      rects.push_back(SDL_Rect{rect.x, rect.y + s.first, rect.w, s.end - s.first});
    SDL_UpdateWindowSurfaceRects(window, rects.data(), static_cast<int>(rects.size()));
  }
  state.SetLabel(std::to_string(w) + "x" + std::to_string(h));
  SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void present_intro_frame(benchmark::State& state) {
  present(state, intro_frames());
}
void present_cycler_frame(benchmark::State& state) {
  present(state, cycler_frames());
}
BENCHMARK(present_intro_frame);
BENCHMARK(present_cycler_frame);

// Each of the window's presenters as the window runs it, in a w x h window: the whole process's
// CPU a frame (a software rasteriser's threads included; the X server's not), and the bytes a
// frame handed to the display server or uploaded to the GPU.
void presenter(benchmark::State& state, vpc::PresenterChoice kind, vpc::Look look) {
  const std::vector<Frame>& frames = state.range(2) == 0 ? intro_frames() : cycler_frames();
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    state.SkipWithError("no display");
    return;
  }
  SDL_Window* window = SDL_CreateWindow("bench", 0, 0, w, h, SDL_WINDOW_OPENGL);
  std::unique_ptr<vpc::Presenter> p;
  std::string why = "no window";
  if (window != nullptr) {
    if (kind == vpc::PresenterChoice::surface) p = vpc::make_surface_presenter(window, true);
    if (kind == vpc::PresenterChoice::renderer) p = vpc::make_renderer_presenter(window, true);
    if (kind == vpc::PresenterChoice::gpu)
      p = vpc::make_gl_presenter(window, true, look, true, "bench", why);
  }
  if (!p) {
    state.SkipWithError(why.c_str());
  } else {
    // The first present sends everything; the figures are for the frames after it.
    SDL_PumpEvents();
    p->present(&frames.back());
    size_t i = 0, bytes = 0;
    for (auto _ : state) {
      p->present(&frames[i++ % frames.size()]);
      bytes += p->sent_bytes();
    }
    state.counters["bytes"] =
        benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
  }
  p.reset();
  if (window != nullptr) SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void presenter_args(benchmark::internal::Benchmark* b) {
  // 960 x 720 and 1600 x 1200 windows, and a 1920 x 1080 screen's fullscreen (its picture
  // 1440 x 1080, where the crt look is 2.7 rows a line).
  for (int program : {0, 1}) {
    for (int scale : {3, 5}) b->Args({scale * 320, scale * 240, program});
    b->Args({1920, 1080, program});
  }
  b->ArgNames({"w", "h", "cycler"})->MeasureProcessCPUTime()->MinTime(1.0);
}
void presenter_surface(benchmark::State& state) {
  presenter(state, vpc::PresenterChoice::surface, vpc::Look::sharp);
}
void presenter_renderer(benchmark::State& state) {
  presenter(state, vpc::PresenterChoice::renderer, vpc::Look::sharp);
}
void presenter_gpu_sharp(benchmark::State& state) {
  presenter(state, vpc::PresenterChoice::gpu, vpc::Look::sharp);
}
void presenter_gpu_crt(benchmark::State& state) {
  presenter(state, vpc::PresenterChoice::gpu, vpc::Look::crt);
}
BENCHMARK(presenter_surface)->Apply(presenter_args);
BENCHMARK(presenter_renderer)->Apply(presenter_args);
BENCHMARK(presenter_gpu_sharp)->Apply(presenter_args);
BENCHMARK(presenter_gpu_crt)->Apply(presenter_args);

}  // namespace
