// The emulated PC in a web page: one of the two programs runs as an ordinary blocking loop
// under Asyncify, and the machine hands the browser its turn whenever the program waits for a
// retrace edge or the wall clock is ahead of the virtual one.
//
// The page (web/index.html) owns everything visible: it turns key events into scan codes,
// draws frames on requestAnimationFrame, and shows printed text. This file keeps the virtual
// clock on the wall clock, converts the VGA's state into pixels, and tells the page which
// frame each animation frame shows, by the rule the Linux window follows (frame_pacing.h).
#include <emscripten/emscripten.h>
#include <stdint.h>

#include "cycler.h"
#include "frame_pacing.h"
#include "intro.h"
#include "key_names.h"
#include "pc_services.h"
#include "virtual_pc.h"

// The page's side. The bodies call into `demo_page`, defined by the page before this module
// loads, so that the page can be changed without rebuilding.
EM_JS(int, page_program_choice, (), { return demo_page.program_choice(); });
// The body is the page's JavaScript: the picture as 320 x 200 DAC entry numbers, the DAC's
// colours as 0x00RRGGBB, and the DAC itself (6-bit R, G, B).
EM_JS(void, page_present,
      (const uint8_t* pixels, const uint32_t* colours, const uint8_t* dac, double frame), {
  demo_page.present(frame, HEAPU8.subarray(pixels, pixels + 64000),
                    HEAPU32.subarray(colours >> 2, (colours >> 2) + 256),
                    HEAPU8.subarray(dac, dac + 768));
});
// A page loaded for a test runs the PC by the test's clock rather than the wall clock: the
// machine stops as a retrace begins once the page's step limit is reached, and goes on when
// the page raises it.
EM_JS(int, page_stepped, (), { return demo_page.stepped ? 1 : 0; });
EM_JS(double, page_step_limit, (), { return demo_page.step_limit(); });
// The machine's frames are left until the page's promise resolves. A program that ends after
// that ends by the module's exit, which reaches only the caller of the wake-up.
EM_JS(void, page_step_wait, (double frame), {
  Asyncify.handleSleep((wake) => demo_page.step_wait(frame).then(() => {
    try {
      wake();
    } catch (e) {
      if (!(e instanceof ExitStatus)) throw e;
    }
  }));
});
EM_JS(void, page_video_mode, (int mode), { demo_page.video_mode(mode); });
EM_JS(void, page_print, (const char* bytes, int count),
      { demo_page.print(HEAPU8.slice(bytes, bytes + count)); });
EM_JS(void, page_program_ended, (int code), { demo_page.program_ended(code); });
// The oldest key event the page holds for the PC, or -1: the set-1 make code, 80h added for a
// release, and 100h for the E0 prefix of a grey key (vpc::key_number).
EM_JS(int, page_next_key_event, (), { return demo_page.next_key_event(); });

namespace {

// What the page asks for: 0 the intro, 1 the cycler.
constexpr int program_cycler = 1;

// Wall-clock milliseconds from power-on to a dot of the virtual clock.
double dot_ms(uint64_t dot) {
  return static_cast<double>(vpc::dots_to_ns(dot)) / 1e6;
}

class WebHost final : public vpc::MachineHost {
 public:
  void start() {
    stepped_ = page_stepped() != 0;
    start_ms_ = last_yield_ms_ = emscripten_get_now();
    if (stepped_) step_point(0);
  }

  void wait_for(uint64_t dot) override {
    double now = emscripten_get_now();
    if (stepped_) {
      // As fast as it goes, but the page still draws and takes keys now and then.
      if (now - last_yield_ms_ > max_busy_ms) {
        emscripten_sleep(0);
        last_yield_ms_ = emscripten_get_now();
      }
      return;
    }
    double target = start_ms_ + dot_ms(dot);
    // A page left in the background for a while gets no timers; rather than race through the
    // missed frames when it returns, the clock takes up from now.
    if (now - target > max_lag_ms) {
      start_ms_ += now - target;
      target = now;
    }
    if (target - now >= 1.0) {
      // Sleeps are whole milliseconds and tend to end late; a frame that starts late is made
      // up by the next one, so the rate stays that of the virtual clock.
      emscripten_sleep(static_cast<unsigned>(target - now));
      last_yield_ms_ = emscripten_get_now();
    } else if (now - last_yield_ms_ > max_busy_ms) {
      // Catching up: the page still gets its turn now and then to draw and take keys.
      emscripten_sleep(0);
      last_yield_ms_ = emscripten_get_now();
    }
  }

  void retrace_begins(uint64_t frame) override {
    const vpc::Vga& vga = vpc::machine().vga;
    // The text screen is not part of the picture: as far as frames go, the screen is black.
    if (vga.mode == graphics_mode_13h) {
      page_present(vga.vram, vga.colours(), vga.dac(), static_cast<double>(frame));
    } else {
      page_present(black_pixels_, black_colours_, black_dac_, static_cast<double>(frame));
    }
    if (stepped_) step_point(frame);
  }

  // An animation frame began at `now_ms`: the frame its picture shows.
  double frame_for_animation_frame(double now_ms) {
    const auto ns = [](double ms) { return static_cast<int64_t>(ms * 1e6); };
    return static_cast<double>(pacer_.refresh_seen(ns(now_ms), ns(start_ms_)));
  }

  // Everything the page took in since the last poll reaches the keyboard now, as in the Linux
  // window: port 60h keeps the latest scan code and the BIOS queue keeps what fits, so a late
  // key is never held back behind earlier ones.
  void poll() override {
    for (int code; (code = page_next_key_event()) >= 0;) deliver_key(code);
  }

  void video_mode_set(uint8_t mode) override { page_video_mode(mode); }

  void print(const char* bytes, size_t count) override {
    page_print(bytes, static_cast<int>(count));
  }

  [[noreturn]] void exit_program(uint8_t code) override {
    page_program_ended(code);
    // Throws out of the program's frames to the browser's event loop without unwinding them,
    // like the jump that ends a run on Linux: nothing between main() and here owns anything.
    // The module is done, and the page starts a fresh one to run a program again.
    emscripten_force_exit(code);
  }

 private:
  static constexpr double max_lag_ms = 250.0;
  static constexpr double max_busy_ms = 50.0;

  // Retrace `frame` has begun (0: before the first): the stepped machine waits here while the
  // page's limit says so, and keys sent meanwhile reach the program at its next look.
  void step_point(uint64_t frame) {
    const double at = static_cast<double>(frame);
    if (at >= page_step_limit()) {
      page_step_wait(at);
      last_yield_ms_ = emscripten_get_now();
    }
  }

  // The page sends set-1 codes only, by the machine's own table: the BIOS makes the
  // keystrokes, as it does for the window.
  static void deliver_key(int number) {
    vpc::machine().keyboard.event(vpc::key_event_from_number(number));
  }

  double start_ms_ = 0;
  double last_yield_ms_ = 0;
  uint8_t black_pixels_[vpc::frame_bytes] = {};
  uint32_t black_colours_[vpc::dac_entries] = {};
  uint8_t black_dac_[vpc::dac_bytes] = {};
  bool stepped_ = false;
  // Until the page's animation frames tell, a display of 60 Hz.
  vpc::FramePacer pacer_{60};
};

WebHost web_host;

}  // namespace

// Called by the page at each animation frame, also while the program sleeps: it touches only
// the pacing and the clock's origin, and waits for nothing.
extern "C" EMSCRIPTEN_KEEPALIVE double page_frame_for_animation_frame(double now_ms) {
  return web_host.frame_for_animation_frame(now_ms);
}

int main() {
  vpc::Machine& m = vpc::machine();
  m.reset();
  m.host = &web_host;
  web_host.start();
  // Both programs keep their state at file scope for the life of the process, so each run is
  // a fresh module: the page reloads to switch.
  if (page_program_choice() == program_cycler) cycler_main();
  intro_main();
}
