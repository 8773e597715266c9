// SDL runs on the main thread: events, drawing and presenting. The program runs on a second
// thread inside a Session, which paces it in real time and hands over each retrace's picture.
// When a picture is shown is the window's: where presents wait for the display's refresh, each
// refresh shows the frame whose retrace last began before it (frame_pacing.h); where they do
// not, or on a variable-refresh display, each frame is presented at its own retrace time.
#include "sdl_window.h"

#include <SDL.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "frame_pacing.h"
#include "frame_scaler.h"
#include "fullscreen.h"
#include "host_clock.h"
#include "hot_keys.h"
#include "lost_display.h"
#include "presenter.h"
#include "sdl_keymap.h"
#include "video_driver.h"
#include "window_display.h"
#include "window_pacers.h"
#include "window_stats.h"
#include "x_window_errors.h"

namespace vpc {
namespace {

class WindowRun final : private PacerLoop {
 public:
  WindowRun(const HostOptions& options, const char* program, WindowHost& host)
      : options_(options),
        program_(program),
        host_(host),
        simulated_hz_(simulated_refresh_hz()),
        stats_(program) {}

  int run() {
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
    // From before SDL's X driver starts, a lost X connection ends the run with our own words,
    // and X errors while the window is set up are ours to report.
    LostDisplayGuard guard(program_, host_);
    guard_ = &guard;
    const int status =
        open_video(program_, &LostDisplayGuard::lost) ? run_with_video(accelerated) : 1;
    x_setup_done();
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_Quit();
    guard_ = nullptr;
    return status;
  }

 private:
  int run_with_video(bool accelerated) {
    int scale = options_.scale;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{0, 0, 1024, 768};
    if (scale == 0) scale = default_scale(usable.w, usable.h, options_.aspect);
    int w, h;
    window_size_for_scale(scale, options_.aspect, w, h);
    if (options_.scale == 0 && options_.look == Look::crt)
      crt_window_size(usable.w, usable.h, options_.aspect, w, h);
    if (options_.scale != 0 && (w > usable.w || h > usable.h)) {
      // A window past the screen's edges cannot be seen or moved whole.
      const int fits = largest_fitting_scale(usable.w, usable.h, options_.aspect);
      fprintf(stderr, "%s: --scale %d (%d x %d) does not fit the screen (%d x %d); using %d\n",
              program_, scale, w, h, usable.w, usable.h, fits);
      scale = fits;
      window_size_for_scale(scale, options_.aspect, w, h);
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options_.fullscreen && !options_.fullscreen_70) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    std::string why;
    const Uint32 presenter_flags = presenter_window_flags(options_);
    window_ = make_window(w, h, flags | presenter_flags, why);
    if (window_ == nullptr && options_.presenter == PresenterChoice::automatic &&
        (presenter_flags & SDL_WINDOW_OPENGL) != 0) {
      // No OpenGL window to be had (no GLX, a driver that will not start): the surface's.
      no_gl_why_ = why;
      window_ = make_window(w, h, flags, why);
    }
    if (window_ == nullptr) {
      fprintf(stderr, "%s: cannot open a window: %s; %s\n", program_, why.c_str(),
              headless_advice(program_).c_str());
      return 1;
    }
    int min_w, min_h;
    window_size_for_scale(1, options_.aspect, min_w, min_h);
    SDL_SetWindowMinimumSize(window_, min_w / 2, min_h / 2);
    Fullscreen fullscreen(window_);
    fullscreen.settle_created(w, h);
    fullscreen_ = &fullscreen;
    if (options_.fullscreen_70) {
      SDL_DisplayMode mode;
      if (find_vga_rate_mode(SDL_GetWindowDisplayIndex(window_), mode) &&
          SDL_SetWindowDisplayMode(window_, &mode) == 0) {
        fullscreen.use_display_mode();
      } else {
        fprintf(stderr,
                "%s: --fullscreen-70: the display has no 70 Hz or 140 Hz mode; fullscreen at its "
                "own rate\n",
                program_);
      }
      fullscreen.set(true);
    }
    SDL_ShowCursor(fullscreen.on() ? SDL_DISABLE : SDL_ENABLE);
    if (take_x_setup_error(why)) {
      fprintf(stderr, "%s: cannot set the window up: %s\n", program_, why.c_str());
      forget_x_window(window_);
      SDL_DestroyWindow(window_);
      return 1;
    }

    int status = 1;
    {
      std::unique_ptr<Presenter> presenter =
          choose_presenter(window_, options_, accelerated, program_, no_gl_why_);
      if (take_x_setup_error(why)) {
        // OpenGL or the renderer started in spite of an X error, and cannot be trusted.
        presenter.reset();
        if (options_.presenter == PresenterChoice::automatic && !accelerated) {
          stats_.report(("the presenter met an " + why + "; the surface draws").c_str());
          presenter = make_surface_presenter(window_, options_.aspect);
        }
        if (!presenter)
          fprintf(stderr, "%s: cannot draw in the window: %s\n", program_, why.c_str());
      }
      if (take_x_setup_error(why)) {
        presenter.reset();
        fprintf(stderr, "%s: cannot draw in the window: %s\n", program_, why.c_str());
      }
      if (!presenter) {
        forget_x_window(window_);
        SDL_DestroyWindow(window_);
        return 1;
      }
      // Xvfb has no vertical blank: the tests and the bench make up a display that has one.
      if (simulated_hz_ > 0)
        presenter = make_waiting_presenter(std::move(presenter), simulated_hz_);
      stats_.report((std::string("drawn by the ") + presenter->name() + " presenter").c_str());
      presenter_ = presenter.get();
      x_setup_done();
      tell_picture_size();
      status = run_program();
      presenter_ = nullptr;
    }
    fullscreen_ = nullptr;
    forget_x_window(window_);
    SDL_DestroyWindow(window_);
    return status;
  }

  // The picture's size as the window opens, even both ways (a video's chroma is halved).
  void tell_picture_size() {
    int w, h;
    SDL_GetWindowSizeInPixels(window_, &w, &h);
    const PictureRect rect = fit_picture(w, h, options_.aspect);
    host_.window_opened(rect.w & ~1, rect.h & ~1);
    look_shown_ = presenter_->look();
    host_.look_shown(look_shown_);
  }

  int run_program() {
    WindowDisplay display;
    display_ = &display;
    std::atomic<bool> done{false};
    int status = 1;
    std::thread program([&] {
      status = host_.run_program(display, display);
      done = true;
    });
    guard_->running(&display, &program);

    // A wake-up asked for with no slack comes within about 60 us on an idle machine, rather
    // than the default 50 us later still: the timer path sleeps to its presents.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    start_pacing();
    bool hidden = false;
    while (!done) {
      if (display.graphics_ended() && !hidden) {
        SDL_HideWindow(window_);
        hidden = true;
      }
      SDL_Event e;
      if (hidden) {
        if (SDL_WaitEventTimeout(&e, idle_look_ms) == 1) handle_all(e);
        continue;
      }
      uint64_t newest = 0;
      int64_t origin = 0;
      const bool any = display.newest(newest, origin);
      const uint64_t shown = presenter_->shown() != nullptr ? presenter_->shown()->frame : 0;
      if (redraw_ && presenter_->shown() != nullptr && (!any || newest <= shown)) {
        present(nullptr, origin);
        redraw_ = false;
      }
      if (!any) {
        // Nothing to put up yet: events alone until the first frame comes.
        if (SDL_WaitEventTimeout(&e, 1) == 1) handle_all(e);
        continue;
      }
      if (!pacer_->ready(newest, shown, origin, *this)) continue;
      while (SDL_PollEvent(&e)) handle(e);
      if (done) break;
      const FrameImage* frame = nullptr;
      if (!pacer_->take(display, shown, origin, *this, frame)) continue;
      present(frame, origin);
      redraw_ = false;
      go_on_in(pacer_->returned(last_return_, *this));
    }
    program.join();
    guard_->running(nullptr, nullptr);
    stats_.print(1e9 / frame_pacer_->clock().period_ns());
    display_ = nullptr;
    return status;
  }

  // A window, or null with `why` said: SDL's error, or an X error it met on the way (an OpenGL
  // window loads the OpenGL driver, which may fail so).
  SDL_Window* make_window(int w, int h, Uint32 flags, std::string& why) {
    SDL_Window* window =
        SDL_CreateWindow(program_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (take_x_setup_error(why)) {
      if (window != nullptr) SDL_DestroyWindow(window);
      std::string after;
      take_x_setup_error(after);  // any the destroy met says no more
      return nullptr;
    }
    if (window == nullptr) why = SDL_GetError();
    return window;
  }

  // The display's largest mode at 70 Hz, or else at 140 Hz (SDL reports whole hertz: the VGA's
  // 640 x 400 and 720 x 400 modes run at its 70.086); false if it has neither.
  static bool find_vga_rate_mode(int display, SDL_DisplayMode& found) {
    for (int hz : {70, 140}) {
      bool any = false;
      for (int i = 0, n = SDL_GetNumDisplayModes(display); i < n; ++i) {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(display, i, &m) != 0 || m.refresh_rate != hz) continue;
        if (!any || m.w * m.h > found.w * found.h) found = m;
        any = true;
      }
      if (any) return true;
    }
    return false;
  }

  // The timer path sleeps to this long before a present, then spins: a sleep ends late by
  // tens of microseconds, and a longer spin costs more CPU than the window's drawing.
  static constexpr int64_t spin_ns = 50'000;
  // Waiting for events alone, the main thread still looks this often whether the run is over.
  static constexpr int idle_look_ms = 20;

  // Whether presents wait for the display is found out afresh for each display mode: a few
  // presents back to back take a refresh each where they wait, next to nothing where not.
  void start_pacing() {
    nominal_hz_ = simulated_hz_ > 0 ? round(simulated_hz_) : 60;
    SDL_DisplayMode mode;
    if (simulated_hz_ <= 0 &&
        SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(window_), &mode) == 0 &&
        mode.refresh_rate > 0)
      nominal_hz_ = mode.refresh_rate;
    frame_pacer_ = std::make_unique<FramePacer>(nominal_hz_);
    if (!options_.vrr) {
      pacer_ = std::make_unique<ProbingPacer>(nominal_hz_);
      return;
    }
    pacer_ = std::make_unique<TimerPacer>();
    stats_.report("--vrr: each frame is presented at its own retrace time");
  }

  void go_on_in(WindowPacer::Mode mode) {
    if (mode == pacer_->mode()) return;
    switch (mode) {
      case WindowPacer::Mode::probing:
        pacer_ = std::make_unique<ProbingPacer>(nominal_hz_);
        break;
      case WindowPacer::Mode::refresh: {
        auto refresh = std::make_unique<RefreshPacer>(*frame_pacer_, nominal_hz_);
        refresh->last_returned(last_return_);
        pacer_ = std::move(refresh);
        break;
      }
      case WindowPacer::Mode::timer:
        pacer_ = std::make_unique<TimerPacer>();
        break;
    }
  }

  void present(const FrameImage* frame, int64_t origin) {
    const bool fresh = frame != nullptr;
    const bool drawn = presenter_->present(frame);
    // The display's own time for the refresh, where it gives one: the probe and the refresh
    // clock then see the refreshes, not how late this thread was woken after each.
    const int64_t refresh = presenter_->refresh_time();
    last_return_ = refresh != 0 ? refresh : static_cast<int64_t>(monotonic_ns());
    // Captures follow the look on show, from the frame that first showed it.
    if (presenter_->look() != look_shown_) {
      look_shown_ = presenter_->look();
      host_.look_shown(look_shown_);
    }
    if (drawn && !any_drawn_) {
      // For the bench, against the time it started the process on the same clock.
      any_drawn_ = true;
      char line[80];
      snprintf(line, sizeof line, "first frame on screen at %lld ns (monotonic)",
               static_cast<long long>(last_return_));
      stats_.report(line);
    }
    const WindowPacer::Mode mode = pacer_->mode();
    if (drawn && fresh && mode != WindowPacer::Mode::probing) {
      const double ns = static_cast<double>(last_return_ - retrace_time(frame->frame, origin));
      stats_.presented(
          mode == WindowPacer::Mode::timer ? WindowStats::Path::timer : WindowStats::Path::refresh,
          frame->frame, ns / 1e6);
    }
  }

  // Handles events until `deadline`, sleeping then spinning its last fraction of a
  // millisecond; false if an event came first and the caller should look again.
  bool wait_until(int64_t deadline) override {
    const auto now = [] { return static_cast<int64_t>(monotonic_ns()); };
    const int64_t left = deadline - now();
    if (left > spin_ns + 1'500'000) {
      SDL_Event e;
      const int ms = static_cast<int>((left - spin_ns - 1'000'000) / 1'000'000);
      if (SDL_WaitEventTimeout(&e, ms) == 1) {
        handle_all(e);
        return false;
      }
    }
    if (deadline - now() > spin_ns) sleep_until_ns(static_cast<uint64_t>(deadline - spin_ns));
    while (now() < deadline) {
    }
    return true;
  }

  void wait_for_events(int ms) override {
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, ms) == 1) handle_all(e);
  }

  void report(const char* what) override { stats_.report(what); }

  void handle_all(const SDL_Event& first) {
    handle(first);
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle(e);
  }

  void handle(const SDL_Event& e) {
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
    switch (hot_keys_.take(k)) {
      case HotKeys::Action::to_the_pc:
        break;
      case HotKeys::Action::none:
        return;
      case HotKeys::Action::screenshot:
        if (options_.rendered) {
          std::vector<uint8_t> rgb;
          int w, h;
          if (presenter_->picture(rgb, w, h)) host_.save_rendered_screenshot(rgb.data(), w, h);
        } else if (presenter_->shown() != nullptr) {
          host_.save_screenshot(presenter_->shown()->view());
        }
        return;
      case HotKeys::Action::fullscreen:
        toggle_fullscreen();
        return;
    }
    KeyEvent event;
    if (key_event_for(k.keysym.scancode, k.type == SDL_KEYDOWN, event))
      display_->push_key(event);
  }

  void toggle_fullscreen() {
    fullscreen_->set(!fullscreen_->on());
    SDL_ShowCursor(fullscreen_->on() ? SDL_DISABLE : SDL_ENABLE);
    presenter_->resized();
    redraw_ = true;
    start_pacing();
  }

  // DEMOS_SIMULATED_REFRESH_HZ: the rate of a made-up display whose presents wait for its
  // refresh (waiting_presenter.cpp), or 0 for the real one.
  static double simulated_refresh_hz() {
    const char* text = getenv("DEMOS_SIMULATED_REFRESH_HZ");
    if (text == nullptr) return 0;
    char* end = nullptr;
    const double hz = strtod(text, &end);
    return end != text && *end == '\0' && hz > 0 && hz < 1000 ? hz : 0;
  }

  const HostOptions& options_;
  const char* program_ = nullptr;
  WindowHost& host_;
  SDL_Window* window_ = nullptr;
  Presenter* presenter_ = nullptr;
  WindowDisplay* display_ = nullptr;
  LostDisplayGuard* guard_ = nullptr;
  HotKeys hot_keys_;
  Fullscreen* fullscreen_ = nullptr;
  bool redraw_ = false;
  bool any_drawn_ = false;
  Look look_shown_ = Look::sharp;  // as last told to the host
  double nominal_hz_ = 60;
  const double simulated_hz_;
  std::string no_gl_why_;  // why the window was made without OpenGL, where auto wanted it
  std::unique_ptr<FramePacer> frame_pacer_;  // the display's refreshes, across the modes
  std::unique_ptr<WindowPacer> pacer_;
  int64_t last_return_ = 0;
  WindowStats stats_;
};

}  // namespace

int run_in_window(const HostOptions& options, const char* program, WindowHost& host) {
  WindowRun run(options, program, host);
  return run.run();
}

}  // namespace vpc
