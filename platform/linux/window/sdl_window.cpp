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
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "frame_handoff.h"
#include "frame_pacing.h"
#include "frame_scaler.h"
#include "fullscreen.h"
#include "host_clock.h"
#include "presenter.h"
#include "sdl_keymap.h"
#include "video_driver.h"
#include "x_library.h"
#include "x_window_errors.h"

namespace vpc {
namespace {

// How far after its retrace each frame reached the screen (the return of the present that
// first showed it), in ms.
struct PresentStats {
  uint64_t count = 0;
  double sum = 0, sum_sq = 0;
  void add(double ms) {
    ++count;
    sum += ms;
    sum_sq += ms * ms;
  }
  double mean() const { return count > 0 ? sum / static_cast<double>(count) : 0; }
  double deviation() const {
    return count > 1 ? sqrt(fmax(0.0, sum_sq / static_cast<double>(count) - mean() * mean())) : 0;
  }
};

// The window as the session sees it: the frames it is shown, the keys typed into it, and
// whether it was closed. Frames are taken on the program's thread and drawn on the main one.
class WindowDisplay final : public Display, public FrameSink {
 public:
  // FrameSink, on the program's thread.
  bool take(const FrameView& frame, std::string&) override {
    // Not woken: a wake-up is an event sent to the window on an X connection of SDL's own,
    // which the server may take after the window is gone (BadWindow, and Xlib ends the
    // process). The main thread waits for frames by their time, and otherwise looks often.
    frames_.publish(frame, origin_);
    return true;
  }
  bool finish(std::string&) override { return true; }

  // Display, on the program's thread.
  void end_graphics() override { graphics_ended_ = true; }
  bool next_key_event(KeyEvent& event) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (keys_.empty()) return false;
    event = keys_.front();
    keys_.pop_front();
    return true;
  }
  bool closed() override { return closed_; }
  void retrace_clock(uint64_t origin_ns) override { origin_ = static_cast<int64_t>(origin_ns); }

  // On the main thread.
  void push_key(const KeyEvent& e) {
    std::lock_guard<std::mutex> lock(mutex_);
    keys_.push_back(e);
  }
  void close() { closed_ = true; }
  void lose() { closed_ = true; }
  bool graphics_ended() const { return graphics_ended_; }
  bool has_fresh() const { return frames_.has_fresh(); }
  bool newest(uint64_t& frame, int64_t& origin) const { return frames_.newest(frame, origin); }
  // The newest frame up to `frame` if it is new since the last call; it stays valid until the
  // next one.
  const FrameImage* take_up_to(uint64_t frame) { return frames_.take_up_to(frame); }
  const FrameImage* take_fresh() { return frames_.take_fresh(); }

 private:
  FrameHandoff frames_;
  int64_t origin_ = 0;  // the program's thread's
  std::mutex mutex_;    // for the keys
  std::deque<KeyEvent> keys_;
  std::atomic<bool> closed_{false};
  std::atomic<bool> graphics_ended_{false};
};

class WindowRun;
WindowRun* lost_display_run = nullptr;  // the run to finish should the X connection break

class WindowRun {
 public:
  WindowRun(const HostOptions& options, const char* program, WindowHost& host)
      : options_(options), program_(program), host_(host) {}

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
    if (!open_video(program_)) return 1;
    const int status = run_with_video(accelerated);
    SDL_Quit();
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
    Uint32 flags =
        SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | presenter_window_flags(options_);
    if (options_.fullscreen && !options_.fullscreen_70) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ =
        SDL_CreateWindow(program_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (window_ == nullptr) {
      fprintf(stderr, "%s: cannot open a window: %s; %s\n", program_, SDL_GetError(),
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
    watch_for_lost_x_display();

    int status = 1;
    {
      std::unique_ptr<Presenter> presenter =
          choose_presenter(window_, options_, accelerated, program_);
      if (!presenter) {
        forget_x_window(window_);
        SDL_DestroyWindow(window_);
        return 1;
      }
      // Xvfb has no vertical blank: the tests and the bench make up a display that has one.
      if (const char* hz = getenv("DEMOS_SIMULATED_REFRESH_HZ"); hz != nullptr && atof(hz) > 0) {
        presenter = make_waiting_presenter(std::move(presenter), atof(hz));
        simulated_hz_ = atof(hz);
      }
      presenter_ = presenter.get();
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
    program_thread_ = &program;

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
      if (pacing_ == Pacing::timer && newest <= shown) {
        // The next frame is due at its retrace time; one that is late is looked for each
        // millisecond.
        const int64_t due = retrace_time(shown + 1, origin) + timer_delay_ns;
        if (static_cast<int64_t>(monotonic_ns()) < due) {
          wait_until(due);
        } else if (SDL_WaitEventTimeout(&e, 1) == 1) {
          handle_all(e);
        }
        continue;
      }
      while (SDL_PollEvent(&e)) handle(e);
      if (done) break;
      if (pacing_ == Pacing::timer) {
        // The next frame at its own retrace time, or at once after a gap.
        const int64_t due = retrace_time(shown + 1, origin) + timer_delay_ns;
        if (shown != 0 && static_cast<int64_t>(monotonic_ns()) < due && !wait_until(due)) continue;
        const int64_t at = static_cast<int64_t>(monotonic_ns()) - timer_delay_ns;
        present(display.take_up_to(std::max(frame_for_refresh(at, origin), shown + 1)), origin);
        continue;
      }
      // Presents that wait for the refresh pace the loop: each puts up the frame the rule gives
      // for the refresh after the one the last present returned at.
      const FrameImage* frame = nullptr;
      if (pacing_ == Pacing::probing) {
        frame = display.take_fresh();
      } else {
        frame = display.take_up_to(pacer_->refresh_seen(last_return_, origin));
      }
      present(frame, origin);
      redraw_ = false;
      after_waiting_present();
    }
    program.join();
    if (getenv("DEMOS_WINDOW_STATS") != nullptr) print_stats();
    lost_display_run = nullptr;
    program_thread_ = nullptr;
    display_ = nullptr;
    return status;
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

  enum class Pacing { probing, refresh, timer };
  // A frame on the timer path is presented this long after its retrace began: by then the
  // program has made it.
  static constexpr int64_t timer_delay_ns = 2'000'000;
  // The timer path sleeps to this long before a present, then spins: a sleep ends late by
  // tens of microseconds, and a longer spin costs more CPU than the window's drawing.
  static constexpr int64_t spin_ns = 50'000;
  // Waiting for events alone, the main thread still looks this often whether the run is over.
  static constexpr int idle_look_ms = 20;
  static constexpr int probe_presents = 24;

  // Whether presents wait for the display is found out afresh for each display mode: a few
  // presents back to back take a refresh each where they wait, next to nothing where not.
  void start_pacing() {
    nominal_hz_ = simulated_hz_ > 0 ? round(simulated_hz_) : 60;
    SDL_DisplayMode mode;
    if (simulated_hz_ <= 0 &&
        SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(window_), &mode) == 0 &&
        mode.refresh_rate > 0)
      nominal_hz_ = mode.refresh_rate;
    probe_.clear();
    pacer_ = std::make_unique<FramePacer>(nominal_hz_);
    if (!options_.vrr) {
      pacing_ = Pacing::probing;
      return;
    }
    pacing_ = Pacing::timer;
    report("--vrr: each frame is presented at its own retrace time");
  }

  void present(const FrameImage* frame, int64_t origin) {
    const bool fresh = frame != nullptr;
    const bool drawn = presenter_->present(frame);
    last_return_ = static_cast<int64_t>(monotonic_ns());
    if (drawn && fresh && pacing_ != Pacing::probing) {
      // From one refresh to the next, by how many frames the picture moved on.
      if (pacing_ == Pacing::refresh && previous_frame_ != 0) {
        const uint64_t step = frame->frame - previous_frame_;
        ++steps_[step < 3 ? step : 3];
        if (step == 2 && previous_step_ == 2) ++adjacent_doubles_;
        previous_step_ = step;
      }
      previous_frame_ = frame->frame;
      ++presented_;
      const double ms = static_cast<double>(last_return_ - retrace_time(frame->frame, origin));
      (pacing_ == Pacing::timer ? timer_presents_ : refresh_presents_).add(ms / 1e6);
    }
  }

  void after_waiting_present() {
    const double period = 1e9 / nominal_hz_;
    if (pacing_ == Pacing::probing) {
      probe_.push_back(last_return_);
      if (static_cast<int>(probe_.size()) < probe_presents) return;
      // Presents given back to back that wait for the refresh return on it, so their times
      // fall at one place in the refresh period however long each takes; others return when
      // done, and their times go round the period. Waiting, they come a period or more apart
      // and most fall within an eighth of a period of one another (a busy machine makes some
      // late); going round, about a quarter do. The first few may include the window's
      // mapping.
      const int first = 3, n = probe_presents - first;
      int together = 0;
      for (int i = first; i < probe_presents; ++i) {
        int near = 0;
        for (int j = first; j < probe_presents; ++j) {
          const double d = fmod(static_cast<double>(probe_[j] - probe_[i]), period);
          near += fmin(fabs(d), period - fabs(d)) <= period / 8;
        }
        together = std::max(together, near);
      }
      const double taken = static_cast<double>(probe_.back() - probe_[first - 1]) / n;
      char line[240];
      if (taken >= period / 2 && together >= 0.6 * n) {
        pacing_ = Pacing::refresh;
        snprintf(line, sizeof line,
                 "presents wait for the display's refresh (%.0f Hz reported): each refresh "
                 "shows the frame whose retrace began before it",
                 nominal_hz_);
      } else {
        pacing_ = Pacing::timer;
        snprintf(line, sizeof line,
                 "presents do not wait for the display (each takes %.3f ms; %.0f Hz reported): "
                 "each frame is presented at its own retrace time",
                 taken / 1e6, nominal_hz_);
      }
      report(line);
      return;
    }
    // Presents that stop waiting (a compositor that no longer throttles, another display)
    // leave the refresh path.
    quick_presents_ = last_return_ - previous_return_ < period / 4 ? quick_presents_ + 1 : 0;
    previous_return_ = last_return_;
    if (quick_presents_ >= probe_presents) {
      pacing_ = Pacing::timer;
      report("presents no longer wait for the display: each frame at its own retrace time");
    }
  }

  // Handles events until `deadline`, sleeping then spinning its last fraction of a
  // millisecond; false if an event came first and the caller should look again.
  bool wait_until(int64_t deadline) {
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

  void handle_all(const SDL_Event& first) {
    handle(first);
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle(e);
  }

  void report(const char* what) {
    if (getenv("DEMOS_WINDOW_STATS") != nullptr) fprintf(stderr, "%s: %s\n", program_, what);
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

  // Xlib ends the process when its connection breaks (the server stopped, the window killed,
  // ssh -X dropped), which would throw away every recording. Its I/O error handler must not
  // return either, so it finishes the run as a closed window does, then exits here.
  void watch_for_lost_x_display() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || strcmp(driver, "x11") != 0) return;
    using IoErrorHandler = int (*)(void*);
    const auto set = xlib_function<IoErrorHandler(IoErrorHandler)>("XSetIOErrorHandler");
    if (set == nullptr) return;
    lost_display_run = this;
    set(&on_lost_x_display);
  }

  static int on_lost_x_display(void*) {
    WindowRun* run = lost_display_run;
    // The program's thread makes no X calls, so this runs on the main thread; should that ever
    // change, joining itself would throw, and the files could not be finished anyway.
    if (run != nullptr && run->display_ != nullptr && run->program_thread_ != nullptr &&
        run->program_thread_->get_id() != std::this_thread::get_id()) {
      run->display_->lose();
      run->program_thread_->join();
    }
    fprintf(stderr, "%s: the display was lost (its X connection broke)\n",
            run != nullptr ? run->program_ : "demo");
    fflush(nullptr);
    if (run != nullptr) run->host_.remove_unfinished_files();
    _exit(1);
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
        if (options_.rendered) {
          std::vector<uint8_t> rgb;
          int w, h;
          if (presenter_->picture(rgb, w, h)) host_.save_rendered_screenshot(rgb.data(), w, h);
        } else if (presenter_->shown() != nullptr) {
          host_.save_screenshot(presenter_->shown()->view());
        }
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
    fullscreen_->set(!fullscreen_->on());
    SDL_ShowCursor(fullscreen_->on() ? SDL_DISABLE : SDL_ENABLE);
    presenter_->resized();
    redraw_ = true;
    start_pacing();
  }

  // When frames reached the screen, for the bench: printed when DEMOS_WINDOW_STATS is set.
  void print_stats() {
    fprintf(stderr, "%s: %llu frames presented; display %.3f Hz measured\n", program_,
            static_cast<unsigned long long>(presented_), 1e9 / pacer_->clock().period_ns());
    for (const auto& [name, p] :
         {std::pair{"timer", timer_presents_}, std::pair{"refresh", refresh_presents_}}) {
      if (p.count == 0) continue;
      fprintf(stderr,
              "%s: %s path: %llu frames reached the screen %.4f ms after their retrace, "
              "deviation %.4f ms\n",
              program_, name, static_cast<unsigned long long>(p.count), p.mean(), p.deviation());
    }
    if (refresh_presents_.count > 0) {
      fprintf(stderr,
              "%s: refresh path: the picture moved on by 1 frame %llu times, by 2 %llu times (%llu "
              "of them after a 2), by more %llu times\n",
              program_, static_cast<unsigned long long>(steps_[1]),
              static_cast<unsigned long long>(steps_[2]),
              static_cast<unsigned long long>(adjacent_doubles_),
              static_cast<unsigned long long>(steps_[3]));
    }
  }

  const HostOptions& options_;
  const char* program_ = nullptr;
  WindowHost& host_;
  SDL_Window* window_ = nullptr;
  Presenter* presenter_ = nullptr;
  WindowDisplay* display_ = nullptr;
  std::thread* program_thread_ = nullptr;  // while the program runs
  std::set<SDL_Scancode> swallowed_;
  Fullscreen* fullscreen_ = nullptr;
  bool redraw_ = false;
  uint64_t presented_ = 0;
  Pacing pacing_ = Pacing::probing;
  double nominal_hz_ = 60;
  double simulated_hz_ = 0;  // DEMOS_SIMULATED_REFRESH_HZ
  std::unique_ptr<FramePacer> pacer_;
  std::vector<int64_t> probe_;  // when each probing present returned
  int64_t last_return_ = 0, previous_return_ = 0;
  int quick_presents_ = 0;
  PresentStats timer_presents_, refresh_presents_;
  uint64_t previous_frame_ = 0, previous_step_ = 0, adjacent_doubles_ = 0;
  uint64_t steps_[4] = {};  // refreshes after which the picture moved on by 0 (held), 1, 2, more
};

}  // namespace

int run_in_window(const HostOptions& options, const char* program, WindowHost& host) {
  WindowRun run(options, program, host);
  return run.run();
}

}  // namespace vpc
