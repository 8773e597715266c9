// SDL runs on the main thread: events, drawing and presenting. The program runs on a second
// thread inside a Session, which paces it in real time and hands over each retrace's picture;
// the window shows the latest one at the monitor's own rate.
#include "sdl_window.h"

#include <SDL.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "frame_scaler.h"
#include "host_clock.h"
#include "png_capture.h"
#include "sdl_keymap.h"

namespace vpc {
namespace {

bool wayland_display_exists() {
  const char* dir = getenv("XDG_RUNTIME_DIR");
  if (dir == nullptr || *dir == '\0') return false;
  const char* name = getenv("WAYLAND_DISPLAY");
  std::string path =
      name != nullptr && *name == '/'
          ? std::string(name)
          : std::string(dir) + "/" + (name != nullptr && *name != '\0' ? name : "wayland-0");
  return access(path.c_str(), F_OK) == 0;
}

// SDL quietly falls back to its offscreen driver when no display opens, which would run the
// program in a window nobody sees. Unless the user chose a driver, only real ones are tried.
bool open_video(const char* program) {
  const char* chosen = getenv("SDL_VIDEODRIVER");
  if (chosen != nullptr && *chosen != '\0') {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    fprintf(stderr, "%s: cannot open a window with SDL_VIDEODRIVER=%s (%s); use --headless\n",
            program, chosen, SDL_GetError());
    return false;
  }
  std::string tried;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const char* name = SDL_GetVideoDriver(i);
    if (strcmp(name, "offscreen") == 0 || strcmp(name, "dummy") == 0 || strcmp(name, "evdev") == 0)
      continue;
    // The Wayland library complains on stderr when it finds no compositor; look first.
    if (strcmp(name, "wayland") == 0 && !wayland_display_exists()) continue;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, name);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    tried += tried.empty() ? name : std::string(", ") + name;
  }
  fprintf(stderr,
          "%s: no display to open a window on (tried %s); use --headless, or run under Xvfb\n",
          program, tried.c_str());
  return false;
}

// Figures of a windowed run for measuring the pacing, printed at the end when
// DEMOS_WINDOW_STATS is set.
struct PacingStats {
  uint64_t first_ns = 0, last_ns = 0;
  uint64_t retraces = 0;
  double sum = 0, sum_sq = 0, worst = 0;  // of retrace intervals, in ms
  uint64_t presented = 0;
};

class WindowDisplay final : public Display {
 public:
  explicit WindowDisplay(Uint32 wake_event) : wake_event_(wake_event) {}

  // Display, on the program's thread.
  void show(const FrameImage& image) override {
    const uint64_t now = monotonic_ns();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      memcpy(&latest_, &image, sizeof latest_);
      fresh_ = true;
      record_retrace(now);
    }
    // The main thread looks at its next tick anyway; only one that waits for nothing but
    // events needs waking.
    if (idle_.exchange(false)) wake();
  }
  void end_graphics() override {
    graphics_ended_ = true;
    wake();
  }
  bool next_key_event(KeyEvent& event) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (keys_.empty()) return false;
    event = keys_.front();
    keys_.pop_front();
    return true;
  }
  bool closed() override { return closed_; }

  // On the main thread.
  void push_key(const KeyEvent& e) {
    std::lock_guard<std::mutex> lock(mutex_);
    keys_.push_back(e);
  }
  void close() { closed_ = true; }
  bool graphics_ended() const { return graphics_ended_; }
  // Takes the latest picture if it is new since the last take.
  bool take_fresh(FrameImage& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!fresh_) return false;
    memcpy(&out, &latest_, sizeof out);
    fresh_ = false;
    return true;
  }
  bool has_fresh() {
    std::lock_guard<std::mutex> lock(mutex_);
    return fresh_;
  }
  void woken() { wake_pending_ = false; }
  // The main thread is about to wait for events alone. False if a picture came meanwhile.
  bool go_idle() {
    idle_ = true;
    if (!has_fresh()) return true;
    idle_ = false;
    return false;
  }
  void wake() {
    if (wake_pending_.exchange(true)) return;
    SDL_Event e{};
    e.type = wake_event_;
    SDL_PushEvent(&e);
  }
  PacingStats stats() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stats_;
  }

 private:
  void record_retrace(uint64_t now) {
    if (stats_.retraces > 0) {
      const double ms = static_cast<double>(now - stats_.last_ns) / 1e6;
      stats_.sum += ms;
      stats_.sum_sq += ms * ms;
      stats_.worst = fmax(stats_.worst, fabs(ms - 1000.0 * dots_per_frame / dot_clock_hz));
    } else {
      stats_.first_ns = now;
    }
    stats_.last_ns = now;
    ++stats_.retraces;
  }

  const Uint32 wake_event_;
  std::mutex mutex_;
  FrameImage latest_;
  bool fresh_ = false;
  std::deque<KeyEvent> keys_;
  PacingStats stats_;
  std::atomic<bool> closed_{false};
  std::atomic<bool> graphics_ended_{false};
  std::atomic<bool> wake_pending_{false};
  std::atomic<bool> idle_{false};
};

// Puts pictures on the window: either its software surface, scaled here and handed to the
// window system, or a GPU renderer that scales and waits for the display's vertical blank.
class Presenter {
 public:
  Presenter(SDL_Window* window, bool aspect) : window_(window), aspect_(aspect) {}
  ~Presenter() {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (enlarged_ != nullptr) SDL_DestroyTexture(enlarged_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (staging_ != nullptr) SDL_FreeSurface(staging_);
  }

  // The renderer is used where the user asked for acceleration through SDL's own hint, or
  // where the video driver has no software surface (Wayland).
  bool start(bool accelerated) {
    if (!accelerated && SDL_GetWindowSurface(window_) != nullptr) return true;
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
    if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr) return false;
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 picture_width, picture_height);
    if (texture_ == nullptr) return false;
    SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
    return true;
  }

  void resized() { stale_ = true; }

  // Draws `image` (or, with null, the last one again, which must still be there) and presents
  // it. Returns whether anything reached the screen.
  bool present(const FrameImage* image) {
    if (image != nullptr) shown_ = image;
    if (shown_ == nullptr) return false;
    return renderer_ != nullptr ? present_rendered() : present_surface();
  }

  const FrameImage* shown() const { return shown_; }

 private:
  bool present_surface() {
    bool whole = stale_;
    if (stale_) {
      surface_ = SDL_GetWindowSurface(window_);
      if (surface_ == nullptr) return false;
      SDL_FillRect(surface_, nullptr, SDL_MapRGB(surface_->format, 0, 0, 0));
      rect_ = fit_picture(surface_->w, surface_->h, aspect_);
      PixelLayout layout;
      const SDL_PixelFormat* f = surface_->format;
      const bool direct = f->BytesPerPixel == 4 && f->Rloss == 0 && f->Gloss == 0 &&
                          f->Bloss == 0 && f->Rshift % 8 == 0 && f->Gshift % 8 == 0 &&
                          f->Bshift % 8 == 0;
      if (staging_ != nullptr) SDL_FreeSurface(staging_);
      staging_ = nullptr;
      if (direct) {
        layout = {f->Rshift, f->Gshift, f->Bshift};
      } else {
        staging_ =
            SDL_CreateRGBSurfaceWithFormat(0, rect_.w, rect_.h, 32, SDL_PIXELFORMAT_XRGB8888);
        if (staging_ == nullptr) return false;
      }
      scaler_.configure(rect_.w, rect_.h, layout);
      stale_ = false;
    }
    if (rect_.w <= 0 || rect_.h <= 0) return false;

    uint8_t* out;
    int pitch;
    if (staging_ != nullptr) {
      out = static_cast<uint8_t*>(staging_->pixels);
      pitch = staging_->pitch;
    } else {
      pitch = surface_->pitch;
      out = static_cast<uint8_t*>(surface_->pixels) + rect_.y * pitch + rect_.x * 4;
    }
    const std::vector<RowSpan>& spans = scaler_.render(shown_->pixels, shown_->dac, out, pitch);
    if (staging_ != nullptr) {
      for (const RowSpan& s : spans) {
        SDL_Rect src{s.left, s.first, s.right - s.left, s.end - s.first};
        SDL_Rect dst{rect_.x + s.left, rect_.y + s.first, 0, 0};
        SDL_BlitSurface(staging_, &src, surface_, &dst);
      }
    }
    if (whole) return SDL_UpdateWindowSurface(window_) == 0;
    if (spans.empty()) return false;
    rects_.clear();
    for (const RowSpan& s : spans)
      rects_.push_back(
          SDL_Rect{rect_.x + s.left, rect_.y + s.first, s.right - s.left, s.end - s.first});
    return SDL_UpdateWindowSurfaceRects(window_, rects_.data(), static_cast<int>(rects_.size())) ==
           0;
  }

  bool present_rendered() {
    int w, h;
    if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0) return false;
    rect_ = fit_picture(w, h, aspect_);
    // Enlarge by whole numbers with sharp pixels into a target, then smoothly to the window.
    const int kx = rect_.w >= picture_width ? rect_.w / picture_width : 1;
    const int ky = rect_.h >= picture_height ? rect_.h / picture_height : 1;
    if (enlarged_ == nullptr || kx != kx_ || ky != ky_) {
      if (enlarged_ != nullptr) SDL_DestroyTexture(enlarged_);
      enlarged_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                    picture_width * kx, picture_height * ky);
      if (enlarged_ != nullptr) SDL_SetTextureScaleMode(enlarged_, SDL_ScaleModeLinear);
      kx_ = kx;
      ky_ = ky;
    }
    void* pixels;
    int pitch;
    if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) return false;
    uint32_t colours[dac_entries];
    for (int i = 0; i < dac_entries; ++i) {
      colours[i] = 0xFF000000u | static_cast<uint32_t>(dac_to_8bit(shown_->dac[3 * i]) << 16 |
                                                       dac_to_8bit(shown_->dac[3 * i + 1]) << 8 |
                                                       dac_to_8bit(shown_->dac[3 * i + 2]));
    }
    for (int y = 0; y < picture_height; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
      for (int x = 0; x < picture_width; ++x)
        row[x] = colours[shown_->pixels[y * picture_width + x]];
    }
    SDL_UnlockTexture(texture_);

    SDL_Rect dst{rect_.x, rect_.y, rect_.w, rect_.h};
    bool through_target = enlarged_ != nullptr && SDL_SetRenderTarget(renderer_, enlarged_) == 0;
    if (through_target) {
      SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
      SDL_SetRenderTarget(renderer_, nullptr);
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, through_target ? enlarged_ : texture_, nullptr, &dst);
    SDL_RenderPresent(renderer_);
    return true;
  }

  SDL_Window* window_ = nullptr;
  const bool aspect_;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  SDL_Texture* enlarged_ = nullptr;
  int kx_ = 0, ky_ = 0;
  SDL_Surface* surface_ = nullptr;
  SDL_Surface* staging_ = nullptr;  // where the window's pixels are not 8-bit channels
  PictureRect rect_;
  FrameScaler scaler_;
  std::vector<SDL_Rect> rects_;
  const FrameImage* shown_ = nullptr;  // the caller's, kept until the next present
  bool stale_ = true;
};

// F12: the next free `<program>-NNNN.png` in the current directory.
void save_screenshot(const char* program, const FrameImage* image) {
  if (image == nullptr) return;
  char name[256];
  for (int n = 1; n <= 9999; ++n) {
    snprintf(name, sizeof name, "%s-%04d.png", program, n);
    if (access(name, F_OK) == 0) continue;
    std::string error;
    if (write_frame_png(name, image->pixels, image->dac, error)) {
      fprintf(stderr, "%s: saved %s\n", program, name);
    } else {
      fprintf(stderr, "%s: screenshot: %s\n", program, error.c_str());
    }
    return;
  }
  fprintf(stderr, "%s: screenshot: %s-0001.png to -9999.png all exist\n", program, program);
}

class WindowRun {
 public:
  WindowRun(const HostOptions& options, const char* program)
      : options_(options), program_(program) {}

  int run(ProgramEntry entry, FrameSink* sink) {
    // Keep compositors in charge of the window: they present it in step with the display.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // The host's own handlers end the run on SIGINT, SIGTERM and SIGHUP alike, headless or not,
    // and finish its captures.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Without a GPU the window's software surface costs a fraction of a software renderer.
    const char* accel = SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
    const bool accelerated = accel != nullptr && strcmp(accel, "0") != 0 &&
                             strcmp(accel, "false") != 0 && strcmp(accel, "software") != 0;
    if (!accelerated) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!open_video(program_)) return 1;
    const int status = run_with_video(entry, sink, accelerated);
    SDL_Quit();
    return status;
  }

 private:
  int run_with_video(ProgramEntry entry, FrameSink* sink, bool accelerated) {
    int scale = options_.scale;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{0, 0, 1024, 768};
    if (scale == 0) scale = default_scale(usable.w, usable.h, options_.aspect);
    int w, h;
    window_size_for_scale(scale, options_.aspect, w, h);
    if (options_.scale != 0 && (w > usable.w || h > usable.h)) {
      // A window past the screen's edges cannot be seen or moved whole.
      const int fits = largest_fitting_scale(usable.w, usable.h, options_.aspect);
      fprintf(stderr, "%s: --scale %d (%d x %d) does not fit the screen (%d x %d); using %d\n",
              program_, scale, w, h, usable.w, usable.h, fits);
      scale = fits;
      window_size_for_scale(scale, options_.aspect, w, h);
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ =
        SDL_CreateWindow(program_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (window_ == nullptr) {
      fprintf(stderr, "%s: cannot open a window: %s; use --headless\n", program_, SDL_GetError());
      return 1;
    }
    int min_w, min_h;
    window_size_for_scale(1, options_.aspect, min_w, min_h);
    SDL_SetWindowMinimumSize(window_, min_w / 2, min_h / 2);
    fullscreen_ = options_.fullscreen;
    SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);

    int status = 1;
    {
      Presenter presenter(window_, options_.aspect);
      if (!presenter.start(accelerated)) {
        fprintf(stderr, "%s: cannot draw in the window: %s\n", program_, SDL_GetError());
        SDL_DestroyWindow(window_);
        return 1;
      }
      presenter_ = &presenter;
      status = run_program(entry, sink);
      presenter_ = nullptr;
    }
    SDL_DestroyWindow(window_);
    return status;
  }

  int run_program(ProgramEntry entry, FrameSink* sink) {
    const Uint32 wake_event = SDL_RegisterEvents(1);
    WindowDisplay display(wake_event);
    display_ = &display;
    std::atomic<bool> done{false};
    int status = 1;
    std::thread program([&] {
      Session session(options_, program_, &display);
      session.set_sink(sink);
      status = session.run(entry);
      done = true;
      display.wake();
    });

    refresh_ns_ = 1'000'000'000u / 60;
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(window_), &mode) == 0 &&
        mode.refresh_rate > 0)
      refresh_ns_ = 1'000'000'000u / static_cast<uint64_t>(mode.refresh_rate);

    uint64_t next_present = 0;
    bool hidden = false;
    auto frame = std::make_unique<FrameImage>();
    while (!done) {
      // A picture waiting is presented at the next tick of the display's rate; the surface
      // path has no vertical blank to wait on, the renderer's present waits by itself.
      int timeout = 0;
      const uint64_t now = monotonic_ns();
      if (hidden) {
        timeout = -1;
      } else if (!display.has_fresh()) {
        if (display.go_idle()) timeout = -1;
      } else if (now < next_present) {
        timeout = static_cast<int>((next_present - now + 999'999) / 1'000'000);
      }
      SDL_Event e;
      const bool got =
          timeout < 0 ? SDL_WaitEvent(&e) == 1 : SDL_WaitEventTimeout(&e, timeout) == 1;
      if (got) {
        handle(e, wake_event);
        while (SDL_PollEvent(&e)) handle(e, wake_event);
      }
      if (display.graphics_ended() && !hidden) {
        SDL_HideWindow(window_);
        hidden = true;
      }
      if (hidden || done) continue;
      const uint64_t t = monotonic_ns();
      if (redraw_ && !display.has_fresh()) {
        presenter_->present(nullptr);
        redraw_ = false;
      }
      if (t + 1'000'000 >= next_present && display.take_fresh(*frame)) {
        if (presenter_->present(frame.get())) ++presented_;
        redraw_ = false;
        // Ticks stay on a grid; one that fell far behind starts it again from now.
        next_present = next_present + refresh_ns_;
        if (next_present + refresh_ns_ < t) next_present = t + refresh_ns_;
      }
    }
    program.join();
    if (getenv("DEMOS_WINDOW_STATS") != nullptr) print_stats(display.stats());
    display_ = nullptr;
    return status;
  }

  void handle(const SDL_Event& e, Uint32 wake_event) {
    if (e.type == wake_event) {
      display_->woken();
      return;
    }
    switch (e.type) {
      case SDL_QUIT:
        close_window();
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
          close_window();
        } else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          presenter_->resized();
          redraw_ = true;
        } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
          presenter_->resized();
          redraw_ = true;
        }
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        key(e.key);
        break;
      default:
        break;
    }
  }

  void close_window() {
    display_->close();
    SDL_HideWindow(window_);
  }

  void key(const SDL_KeyboardEvent& k) {
    const SDL_Scancode sc = k.keysym.scancode;
    const bool down = k.type == SDL_KEYDOWN;
    // Hotkeys belong to the window: neither their press, repeats nor release reach the PC.
    if (down && !k.repeat && is_hotkey(sc, k.keysym.mod)) {
      swallowed_.insert(sc);
      if (sc == SDL_SCANCODE_F12) {
        save_screenshot(program_, presenter_->shown());
      } else {
        toggle_fullscreen();
      }
      return;
    }
    if (swallowed_.count(sc) != 0) {
      if (!down) swallowed_.erase(sc);
      return;
    }
    KeyModifiers mods;
    mods.shift = (k.keysym.mod & KMOD_SHIFT) != 0;
    mods.ctrl = (k.keysym.mod & KMOD_CTRL) != 0;
    mods.alt = (k.keysym.mod & KMOD_ALT) != 0;
    mods.caps_lock = (k.keysym.mod & KMOD_CAPS) != 0;
    mods.num_lock = (k.keysym.mod & KMOD_NUM) != 0;
    KeyEvent event;
    if (key_event_for(sc, down, mods, event)) display_->push_key(event);
  }

  static bool is_hotkey(SDL_Scancode sc, Uint16 mod) {
    if (sc == SDL_SCANCODE_F11 || sc == SDL_SCANCODE_F12) return true;
    return (sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER) && (mod & KMOD_ALT) != 0;
  }

  void toggle_fullscreen() {
    fullscreen_ = !fullscreen_;
    SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
    presenter_->resized();
    redraw_ = true;
  }

  void print_stats(const PacingStats& s) {
    const double wall = static_cast<double>(s.last_ns - s.first_ns) / 1e9;
    const double n = static_cast<double>(s.retraces > 1 ? s.retraces - 1 : 1);
    const double mean = s.sum / n;
    const double sd = sqrt(fmax(0.0, s.sum_sq / n - mean * mean));
    fprintf(stderr,
            "%s: %llu retraces in %.3f s (%.3f Hz); interval mean %.4f ms, deviation %.4f ms, "
            "worst off by %.4f ms; %llu frames presented (%.2f a second, display %.2f Hz)\n",
            program_, static_cast<unsigned long long>(s.retraces), wall, wall > 0 ? n / wall : 0.0,
            mean, sd, s.worst, static_cast<unsigned long long>(presented_),
            wall > 0 ? static_cast<double>(presented_) / wall : 0.0,
            1e9 / static_cast<double>(refresh_ns_));
  }

  const HostOptions& options_;
  const char* program_ = nullptr;
  SDL_Window* window_ = nullptr;
  Presenter* presenter_ = nullptr;
  WindowDisplay* display_ = nullptr;
  std::set<SDL_Scancode> swallowed_;
  bool fullscreen_ = false;
  bool redraw_ = false;
  uint64_t refresh_ns_ = 0;
  uint64_t presented_ = 0;
};

}  // namespace

int run_in_window(const HostOptions& options, const char* program, ProgramEntry entry,
                  FrameSink* sink) {
  WindowRun run(options, program);
  return run.run(entry, sink);
}

}  // namespace vpc
