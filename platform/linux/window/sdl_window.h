// The window of the emulated PC: its screen and keyboard, through SDL2. It is built as a module
// of its own (demos_window.so) that the host loads only when a window is to be opened, so that
// a headless run never maps SDL and the libraries behind it.
#pragma once

#include "emulator_session.h"
#include "frame_view.h"
#include "host_options.h"

namespace vpc {

// What the window asks of the host that opened it. The run and the files it writes stay the
// host's: the window only shows frames and passes keys on.
class WindowHost {
 public:
  // Runs the program to its end on the calling thread, with `display` as its keyboard and
  // `screen` as the first sink of its frames, and returns the process exit status.
  virtual int run_program(Display& display, FrameSink& screen) = 0;
  // F12: `frame` as the next free numbered screenshot. Says on stderr what it wrote.
  virtual void save_screenshot(const FrameView& frame) = 0;
  // F12 with --rendered: the picture as the window drew it, w x h RGB bytes, rows from the top.
  virtual void save_rendered_screenshot(const uint8_t* rgb, int w, int h) = 0;
  // The window is open with its picture w x h device pixels, before run_program: the size of
  // --rendered's screenshots and videos.
  virtual void window_opened(int picture_w, int picture_h) = 0;
  // The look the window shows from now on, told as it opens and whenever it changes (with the
  // window's size, or where its presenter cannot draw the look asked for): --rendered's
  // screenshots and videos are drawn in it. Called on the window's thread, during run_program
  // too.
  virtual void look_shown(Look look) = 0;
  // The display is gone and the process ends at once: removes every temporary still open.
  // Safe to call from Xlib's I/O error handler.
  virtual void remove_unfinished_files() = 0;

 protected:
  ~WindowHost() = default;
};

// Opens the window, runs the program in it through `host` and returns the process exit status.
// Where no display can be opened it says so on stderr and returns non-zero.
int run_in_window(const HostOptions& options, const char* program, WindowHost& host);

// Bumped whenever the entry, WindowHost, Display, FrameSink or HostOptions change shape, so
// that a module left over from another build is refused rather than called.
constexpr int window_module_abi = 5;
constexpr const char window_module_file[] = "demos_window.so";
constexpr const char window_module_entry[] = "demos_run_in_window";
using RunInWindowFn = int (*)(int abi, const HostOptions* options, const char* program,
                              WindowHost* host);

}  // namespace vpc

extern "C" int demos_run_in_window(int abi, const vpc::HostOptions* options, const char* program,
                                   vpc::WindowHost* host);
