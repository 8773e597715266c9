// Xlib ends the process when its connection breaks (the server stopped, the window killed,
// ssh -X dropped), which would throw away every recording. Its I/O error handler must not
// return either: this one finishes the run as a closed window does, then exits with status 1.
// While the window is still being set up there is no run yet, and the files are removed.
#pragma once

#include <stdio.h>
#include <unistd.h>

#include <thread>

#include "sdl_window.h"
#include "window_display.h"

namespace vpc {

class LostDisplayGuard {
 public:
  // The process's one guard, from here until it is destroyed.
  LostDisplayGuard(const char* program, WindowHost& host) : program_(program), host_(host) {
    current_ = this;
  }
  ~LostDisplayGuard() { current_ = nullptr; }
  LostDisplayGuard(const LostDisplayGuard&) = delete;
  LostDisplayGuard& operator=(const LostDisplayGuard&) = delete;

  // The program runs with `display` on `thread`; null for both once it has ended.
  void running(WindowDisplay* display, std::thread* thread) {
    display_ = display;
    thread_ = thread;
  }

  // The display is gone: for x_window_errors.h's watch_x_display.
  [[noreturn]] static void lost() {
    LostDisplayGuard* guard = current_;
    // The program's thread makes no X calls, so this runs on the main thread; should that ever
    // change, joining itself would throw, and the files could not be finished anyway.
    if (guard != nullptr && guard->display_ != nullptr && guard->thread_ != nullptr &&
        guard->thread_->get_id() != std::this_thread::get_id()) {
      guard->display_->close();
      guard->thread_->join();
    }
    fprintf(stderr, "%s: the display was lost (its X connection broke)\n",
            guard != nullptr ? guard->program_ : "demo");
    fflush(nullptr);
    if (guard != nullptr) guard->host_.remove_unfinished_files();
    _exit(1);
  }

 private:
  static inline LostDisplayGuard* current_ = nullptr;
  const char* program_;
  WindowHost& host_;
  WindowDisplay* display_ = nullptr;
  std::thread* thread_ = nullptr;
};

}  // namespace vpc
