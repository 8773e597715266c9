// SDL runs on the main thread: events, drawing and presenting. The program runs on a second
// thread inside a Session, which paces it in real time and hands over each retrace's picture;
// the window shows the latest one at the monitor's own rate.
#include "sdl_window.h"

#include <SDL.h>
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "frame_handoff.h"
#include "frame_scaler.h"
#include "fullscreen.h"
#include "host_clock.h"
#include "presenter.h"
#include "sdl_keymap.h"
#include "video_driver.h"
#include "x_window_errors.h"

namespace vpc {
namespace {

// The window as the session sees it: the frames it is shown, the keys typed into it, and
// whether it was closed. Frames are taken on the program's thread and drawn on the main one.
class WindowDisplay final : public Display, public FrameSink {
 public:
  explicit WindowDisplay(Uint32 wake_event) : wake_event_(wake_event) {}

  // FrameSink, on the program's thread.
  bool take(const FrameView& frame, std::string&) override {
    frames_.publish(frame);
    // The main thread looks at its next tick anyway; only one that waits for nothing but
    // events needs waking.
    if (idle_.exchange(false)) wake();
    return true;
  }
  bool finish(std::string&) override { return true; }

  // Display, on the program's thread.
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
  void lose() {
    lost_ = true;
    closed_ = true;
  }
  bool graphics_ended() const { return graphics_ended_; }
  bool has_fresh() const { return frames_.has_fresh(); }
  // The newest frame if it is new since the last call; it stays valid until the next one.
  const FrameImage* take_fresh() { return frames_.take_fresh(); }
  void woken() { wake_pending_ = false; }
  // The main thread is about to wait for events alone. False if a picture came meanwhile.
  bool go_idle() {
    idle_ = true;
    if (!has_fresh()) return true;
    idle_ = false;
    return false;
  }
  void wake() {
    // With the display gone the main thread may be inside SDL, waiting for this run to end.
    if (lost_ || wake_pending_.exchange(true)) return;
    SDL_Event e{};
    e.type = wake_event_;
    SDL_PushEvent(&e);
  }

 private:
  const Uint32 wake_event_;
  FrameHandoff frames_;
  std::mutex mutex_;  // for the keys
  std::deque<KeyEvent> keys_;
  std::atomic<bool> closed_{false};
  std::atomic<bool> lost_{false};
  std::atomic<bool> graphics_ended_{false};
  std::atomic<bool> wake_pending_{false};
  std::atomic<bool> idle_{false};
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
    if (options_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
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
      presenter_ = presenter.get();
      status = run_program();
      presenter_ = nullptr;
    }
    fullscreen_ = nullptr;
    forget_x_window(window_);
    SDL_DestroyWindow(window_);
    return status;
  }

  int run_program() {
    const Uint32 wake_event = SDL_RegisterEvents(1);
    WindowDisplay display(wake_event);
    display_ = &display;
    std::atomic<bool> done{false};
    int status = 1;
    std::thread program([&] {
      status = host_.run_program(display, display);
      done = true;
      display.wake();
    });
    program_thread_ = &program;

    refresh_ns_ = 1'000'000'000u / 60;
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(window_), &mode) == 0 &&
        mode.refresh_rate > 0)
      refresh_ns_ = 1'000'000'000u / static_cast<uint64_t>(mode.refresh_rate);

    uint64_t next_present = 0;
    bool hidden = false;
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
      const FrameImage* frame = nullptr;
      if (t + 1'000'000 >= next_present && (frame = display.take_fresh()) != nullptr) {
        presenter_->present(frame);
        redraw_ = false;
        // Ticks stay on a grid; one that fell far behind starts it again from now.
        next_present = next_present + refresh_ns_;
        if (next_present + refresh_ns_ < t) next_present = t + refresh_ns_;
      }
    }
    program.join();
    lost_display_run = nullptr;
    program_thread_ = nullptr;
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

  // Xlib ends the process when its connection breaks (the server stopped, the window killed,
  // ssh -X dropped), which would throw away every recording. Its I/O error handler must not
  // return either, so it finishes the run as a closed window does, then exits here.
  void watch_for_lost_x_display() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || strcmp(driver, "x11") != 0) return;
    // The library SDL already loaded; nothing is loaded here.
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (xlib == nullptr) return;
    using IoErrorHandler = int (*)(void*);
    using SetIoErrorHandler = IoErrorHandler (*)(IoErrorHandler);
    auto set = reinterpret_cast<SetIoErrorHandler>(dlsym(xlib, "XSetIOErrorHandler"));
    if (set == nullptr) return;
    lost_display_run = this;
    set(&on_lost_x_display);
  }

  static int on_lost_x_display(void*) {
    WindowRun* run = lost_display_run;
    if (run != nullptr && run->display_ != nullptr && run->program_thread_ != nullptr) {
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
        if (presenter_->shown() != nullptr)
          host_.save_screenshot(presenter_->shown()->view());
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
  uint64_t refresh_ns_ = 0;
};

}  // namespace

int run_in_window(const HostOptions& options, const char* program, WindowHost& host) {
  WindowRun run(options, program, host);
  return run.run();
}

}  // namespace vpc
