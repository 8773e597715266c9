// The OpenGL picture on Mesa's llvmpipe: the first pass gives the machine's colours exactly,
// the sharp look the software scaler's pixels, the crt look its properties, and the cycler's
// frames upload their colours and nothing else.
#include "gl_picture.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "cycler.h"
#include "presenter.h"
#include "program_frames.h"
#include "rendered_frames.h"
#include "test_frame.h"

namespace {

using vpc::GlPicture;
using vpc::Look;
using vpc::PictureRect;

SDL_Window* test_window = nullptr;
SDL_GLContext test_context = nullptr;

// A hidden window whose context every test draws on, into targets of its own.
class GlContext : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    window_ = SDL_CreateWindow("gl test", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    context_ = SDL_GL_CreateContext(window_);
    ASSERT_NE(context_, nullptr) << SDL_GetError();
    printf("OpenGL renderer: %s\n", glGetString(GL_RENDERER));
    test_window = window_;
    test_context = context_;
  }
  void TearDown() override {
    if (context_ != nullptr) SDL_GL_DeleteContext(context_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    SDL_Quit();
  }

 private:
  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new GlContext);

struct Frame : TestFrame {
  // Every entry number somewhere and random colours: no two neighbours alike by design.
  static Frame random(unsigned seed) {
    Frame f;
    std::mt19937 rng(seed);
    for (uint8_t& p : f.pixels) p = static_cast<uint8_t>(rng());
    for (uint8_t& c : f.dac) c = static_cast<uint8_t>(rng() & 63);
    return f;
  }
  static Frame flat(uint8_t level) {
    Frame f;
    for (uint8_t& c : f.dac) c = level;
    return f;
  }
};

// Pixels as 0x00RRGGBB, row 0 at the top.
struct Image {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
  int channel(int x, int y, int c) const { return at(x, y) >> (16 - 8 * c) & 255; }
};

// Reads the bound read framebuffer's RGBA rows into an Image; those of a window's picture are
// bottom-up, those of the first pass's target top-down.
Image read_back(int w, int h, bool bottom_up = true) {
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  Image image{w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h)};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = &rgba[(static_cast<size_t>(bottom_up ? h - 1 - y : y) * w + x) * 4];
      image.px[static_cast<size_t>(y) * w + x] =
          static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
    }
  }
  return image;
}

// A w x h target of its own with the picture in `rect` of it (all of it if rect.w is 0).
Image draw(GlPicture& picture, Look look, int w, int h, PictureRect rect = {}) {
  GLuint texture, target;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &target);
  glBindFramebuffer(GL_FRAMEBUFFER, target);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  picture.draw(look, rect.w != 0 ? rect : PictureRect{0, 0, w, h}, h);
  Image image = read_back(w, h);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &target);
  glDeleteTextures(1, &texture);
  return image;
}

class GlPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(picture_.start(false, error)) << error;
  }
  GlPicture picture_;
};

TEST_F(GlPictureTest, FirstPassGivesTheMachinesColoursExactly) {
  for (unsigned seed : {1u, 2u}) {
    Frame f = Frame::random(seed);
    const vpc::FrameView view = f.view();
    picture_.upload(view);
    picture_.resolve();
    picture_.bind_resolved_for_reading();
    const Image got = read_back(screen_width, screen_height, false);
    int wrong = 0;
    for (int p = 0; p < vpc::frame_bytes; ++p) wrong += got.px[p] != view.colours[view.pixels[p]];
    EXPECT_EQ(wrong, 0) << "seed " << seed;
  }
}

TEST_F(GlPictureTest, SharpIsTheSoftwareScalersPicture) {
  Frame f = Frame::random(3);
  const vpc::FrameView view = f.view();
  picture_.upload(view);
  // Whole factors (5 x 6 fills 1600 x 1200), whole widths with blended rows, and sizes where
  // both directions blend, smaller than the picture included.
  const struct {
    int w, h;
  } sizes[] = {{1600, 1200}, {640, 400}, {960, 720}, {1000, 750}, {333, 250}, {200, 150}};
  for (const auto& s : sizes) {
    const Image got = draw(picture_, Look::sharp, s.w, s.h);
    vpc::FrameScaler scaler;
    scaler.configure(s.w, s.h, vpc::PixelLayout{});
    std::vector<uint32_t> want(static_cast<size_t>(s.w) * s.h);
    scaler.render(view, reinterpret_cast<uint8_t*>(want.data()), s.w * 4);
    int wrong = 0;
    for (size_t i = 0; i < want.size(); ++i) wrong += (want[i] & 0xFFFFFF) != got.px[i];
    EXPECT_EQ(wrong, 0) << s.w << " x " << s.h;
  }
}

// The software scaler's picture of `view` at w x h, as the surface presenter draws it.
std::vector<uint32_t> scaled(const vpc::FrameView& view, int w, int h) {
  vpc::FrameScaler scaler;
  scaler.configure(w, h, vpc::PixelLayout{});
  std::vector<uint32_t> want(static_cast<size_t>(w) * h);
  scaler.render(view, reinterpret_cast<uint8_t*>(want.data()), w * 4);
  for (uint32_t& p : want) p &= 0xFFFFFF;
  return want;
}

// Pixels that differ between two pictures of one size.
int differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  int n = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
  return a.size() == b.size() ? n : -1;
}

// A frame whose colours alone changed must still change the picture: the first pass is run
// again for it. The cycler's frames, drawn one after another as the GPU presenter draws them,
// from where its picture stands still and only its colours turn; and a made-up frame whose
// palette alone changes, at a whole factor and at a blended size.
TEST_F(GlPictureTest, APaletteOnlyFrameIsDrawnInItsNewColours) {
  int checked = 0, palette_only = 0;
  test_support::for_each_frame(cycler_main, 80, [&](const vpc::FrameView& frame) {
    picture_.upload(frame);
    if (frame.frame < 66) return;
    palette_only += picture_.uploaded_bytes() == vpc::dac_entries * 4;
    const Image got = draw(picture_, Look::sharp, 640, 480);
    EXPECT_EQ(differing(got.px, scaled(frame, 640, 480)), 0) << "cycler frame " << frame.frame;
    ++checked;
  });
  EXPECT_EQ(checked, 15);
  EXPECT_GE(palette_only, 9);  // the frames after the 70th

  for (auto [w, h] : {std::pair{960, 600}, std::pair{1000, 750}}) {
    Frame f = Frame::random(9);
    picture_.upload(f.view());
    ASSERT_EQ(differing(draw(picture_, Look::sharp, w, h).px, scaled(f.view(), w, h)), 0);
    for (int i = 0; i < 64; ++i) f.dac[i] = static_cast<uint8_t>(63 - f.dac[i]);
    const vpc::FrameView turned = f.view();
    picture_.upload(turned);
    ASSERT_EQ(picture_.uploaded_bytes(), size_t{vpc::dac_entries * 4});
    EXPECT_EQ(differing(draw(picture_, Look::sharp, w, h).px, scaled(turned, w, h)), 0)
        << w << " x " << h;
  }
}

TEST_F(GlPictureTest, CrtKeepsBlackAndNeverDarkensABrighterPicture) {
  Frame black = Frame::random(4);
  for (uint8_t& c : black.dac) c = 0;
  picture_.upload(black.view());
  const Image dark = draw(picture_, Look::crt, 1600, 1200);
  int lit = 0;
  for (uint32_t p : dark.px) lit += p != 0;
  EXPECT_EQ(lit, 0);

  // The same entry numbers, each colour raised a step or left: nothing may get darker.
  Frame dim = Frame::random(5), bright = dim;
  std::mt19937 rng(6);
  for (uint8_t& c : bright.dac) c = static_cast<uint8_t>(std::min<unsigned>(63, c + (rng() & 1)));
  picture_.upload(dim.view());
  const Image a = draw(picture_, Look::crt, 1600, 1200);
  picture_.upload(bright.view());
  const Image b = draw(picture_, Look::crt, 1600, 1200);
  int darker = 0;
  for (int y = 0; y < a.h; ++y)
    for (int x = 0; x < a.w; ++x)
      for (int c = 0; c < 3; ++c) darker += b.channel(x, y, c) < a.channel(x, y, c);
  EXPECT_EQ(darker, 0);
}

TEST_F(GlPictureTest, CrtLinesAndMaskRepeatOverAFlatField) {
  // Where a line is a whole number of rows and a pixel of columns, the picture repeats by them.
  const struct {
    int w, h, line_px, pitch;
  } cases[] = {{1600, 1200, 3, 5}, {3200, 2400, 6, 10}};
  for (const auto& k : cases) {
    for (uint8_t level : {63, 40, 20}) {
      Frame f = Frame::flat(level);
      picture_.upload(f.view());
      const Image got = draw(picture_, Look::crt, k.w, k.h);
      int rows = 0, columns = 0;
      for (int y = 0; y + k.line_px < got.h; ++y)
        for (int x = 0; x < got.w; ++x) rows += got.at(x, y) != got.at(x, y + k.line_px);
      for (int y = 0; y < got.h; ++y)
        for (int x = 0; x + k.pitch < got.w; ++x) columns += got.at(x, y) != got.at(x + k.pitch, y);
      EXPECT_EQ(rows, 0) << k.line_px << " a line, level " << int{level};
      EXPECT_EQ(columns, 0) << k.line_px << " a line, level " << int{level};
      // The lines must show: not every row of a line alike.
      EXPECT_NE(got.at(0, 0), got.at(0, 1)) << k.line_px << " a line, level " << int{level};
    }
  }
}

// The light of a pixel as the display gives it, the shader's encoding undone.
double light(int v) {
  return std::pow(v / 255.0, 8.0 / 3.0);
}

// At every picture height from 2 rows a line up, whole or not: each of the 400 lines carries
// the same light whatever its phase against the rows, the lines are 400 to the height, a white
// field keeps its brightness, and the picture fills the sharp look's box.
TEST_F(GlPictureTest, CrtLinesCarryEqualLightAtEveryHeight) {
  for (int h : {800, 900, 1080, 1200, 1440, 2160}) {
    // A 16:9 screen a row higher than the picture: the picture in the middle, black around it.
    const int screen_w = (h * 16 + 8) / 9, screen_h = h + 1;
    const int w = (h * 4 + 1) / 3;
    const PictureRect rect{(screen_w - w) / 2, 0, w, h};
    for (uint8_t level : {63, 32}) {
      Frame f = Frame::flat(level);
      picture_.upload(f.view());
      const Image got = draw(picture_, Look::crt, screen_w, screen_h, rect);
      const Image sharp = draw(picture_, Look::sharp, screen_w, screen_h, rect);
      // The box: lit columns and rows are the sharp look's.
      auto box = [](const Image& image) {
        PictureRect b{image.w, image.h, 0, 0};
        int right = -1, bottom = -1;
        for (int y = 0; y < image.h; ++y)
          for (int x = 0; x < image.w; ++x)
            if (image.at(x, y) != 0) {
              b.x = std::min(b.x, x), b.y = std::min(b.y, y);
              right = std::max(right, x), bottom = std::max(bottom, y);
            }
        b.w = right + 1 - b.x, b.h = bottom + 1 - b.y;
        return b;
      };
      const PictureRect crt_box = box(got), sharp_box = box(sharp);
      EXPECT_EQ(crt_box.x, sharp_box.x) << h;
      EXPECT_EQ(crt_box.y, sharp_box.y) << h;
      EXPECT_EQ(crt_box.w, sharp_box.w) << h;
      EXPECT_EQ(crt_box.h, sharp_box.h) << h;

      // Each row's light, then each line's: its rows' weighted by how much of each it covers.
      const int n = rect.h;
      std::vector<double> row(static_cast<size_t>(n));
      double encoded = 0;
      for (int y = 0; y < n; ++y) {
        for (int x = rect.x; x < rect.x + rect.w; ++x)
          for (int c = 0; c < 3; ++c) {
            row[y] += light(got.channel(x, rect.y + y, c));
            encoded += got.channel(x, rect.y + y, c);
          }
        row[y] /= 3.0 * rect.w;
      }
      std::vector<double> line(400);
      for (int l = 0; l < 400; ++l) {
        const double top = l * n / 400.0, end = (l + 1) * n / 400.0;
        for (int y = static_cast<int>(top); y < n && y < end; ++y)
          line[l] += row[y] * (std::min<double>(y + 1, end) - std::max<double>(y, top));
      }
      double mean = 0;
      for (double v : line) mean += v / 400;
      double worst = 0;
      for (double v : line) worst = std::max(worst, std::abs(v - mean) / mean);
      EXPECT_LE(worst, 0.02) << h << " high, level " << int{level};

      // The strongest frequency of the rows' light (the column's, the field being flat).
      double row_mean = 0;
      for (double v : row) row_mean += v / n;
      int peak = 0;
      double peak_power = 0;
      for (int k = 1; k <= n / 2; ++k) {
        double re = 0, im = 0;
        for (int y = 0; y < n; ++y) {
          re += (row[y] - row_mean) * std::cos(2 * M_PI * k * y / n);
          im += (row[y] - row_mean) * std::sin(2 * M_PI * k * y / n);
        }
        if (re * re + im * im > peak_power) peak = k, peak_power = re * re + im * im;
      }
      EXPECT_EQ(peak, 400) << h << " high, level " << int{level};

      const double white = encoded / (3.0 * rect.w * n * 255.0);
      if (level == 63) {
        EXPECT_GT(white, 0.90) << h << " high";
        EXPECT_LT(white, 0.98) << h << " high";
      }
      printf("%d high, level %d: lines within %.2f%% of their mean, field %.3f\n", h, int{level},
             100 * worst, white);
    }
  }
}

TEST_F(GlPictureTest, CyclerFramesUploadTheirColoursAlone) {
  int frames = 0, palette_only = 0;
  test_support::for_each_frame(cycler_main, 200, [&](const vpc::FrameView& frame) {
    picture_.upload(frame);
    ++frames;
    // From the second second on the picture is drawn and only its colours turn.
    if (frame.frame > 70) palette_only += picture_.uploaded_bytes() == vpc::dac_entries * 4;
  });
  ASSERT_EQ(frames, 200);
  EXPECT_EQ(palette_only, 130);
}

// What the window shows, read back (--rendered's F12), is what a headless run's off-screen
// renderer draws at the same size: the same shaders on a display's context and on EGL's.
TEST(WindowPicture, IsTheRenderedCaptureAtItsSize) {
  Frame f = Frame::random(9);
  vpc::FrameImage image;
  image.copy_from(f.view());
  for (Look look : {Look::crt, Look::sharp}) {
    SDL_Window* window =
        SDL_CreateWindow("picture", 0, 0, 1280, 960, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    std::vector<uint8_t> shown;
    int w = 0, h = 0;
    {
      std::string why;
      auto presenter = vpc::make_gl_presenter(window, true, look, true, "test", why);
      ASSERT_TRUE(presenter) << why;
      presenter->present(&image);
      ASSERT_TRUE(presenter->picture(shown, w, h));
    }
    SDL_DestroyWindow(window);
    SDL_GL_MakeCurrent(test_window, test_context);
    ASSERT_EQ(w, 1280);
    ASSERT_EQ(h, 960);

    // On a thread of its own, as a recording's worker draws.
    std::vector<uint8_t> rendered(shown.size());
    std::string error;
    bool ok = false;
    std::thread([&] {
      std::unique_ptr<vpc::RenderedFrames> frames(demos_open_rendered_frames(
          vpc::render_module_abi, look == Look::crt ? 1 : 0, w, h, &error));
      if (!frames) return;
      auto renderer = frames->make(error);
      ok = renderer && renderer->render(f.view(), rendered.data(), error);
    }).join();
    ASSERT_TRUE(ok) << error;
    int off = 0, worst = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
      const int d = std::abs(shown[i] - rendered[i]);
      off += d != 0;
      worst = std::max(worst, d);
    }
    EXPECT_LE(worst, 1) << (look == Look::crt ? "crt" : "sharp") << ": " << off << " differ";
  }
}

}  // namespace
