// Frames as a look draws them (--rendered), for the captures that show what the window shows
// rather than the exact frame: RGB pictures, 3 bytes a pixel, rows from the top.
#pragma once

#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>

#include "frame_view.h"

namespace vpc {

// Draws frames on the thread that made it (an OpenGL context is one thread's at a time).
class FrameRenderer {
 public:
  virtual ~FrameRenderer() = default;
  // Draws `frame` into `rgb`, width x height x 3 bytes. False with `error` set on failure.
  virtual bool render(const FrameView& frame, uint8_t* rgb, std::string& error) = 0;
};

// Makes a renderer for each thread that draws, all at one size and in one look.
class RenderedFrames {
 public:
  virtual ~RenderedFrames() = default;
  virtual int width() const = 0;
  virtual int height() const = 0;
  // A renderer for the calling thread, or null with `error` set. It draws in look() as it is
  // when each frame is drawn, and must end before this does.
  virtual std::unique_ptr<FrameRenderer> make(std::string& error) const = 0;

  // The look of the frames drawn from now on, 0 sharp or 1 crt, from any thread: a window's
  // captures are of the look it shows, which its presenter and its size decide and a resize
  // changes mid-run. Below the crt look's least height frames are drawn sharp whatever it says.
  void draw_in(int look) { look_.store(look, std::memory_order_relaxed); }
  int look() const { return look_.load(std::memory_order_relaxed); }

 protected:
  explicit RenderedFrames(int look) : look_(look) {}

 private:
  std::atomic<int> look_;
};

// The module that draws off-screen, without a display (OpenGL ES through EGL), loaded only by a
// headless run that asks for rendered captures.
constexpr int render_module_abi = 2;
constexpr const char render_module_file[] = "demos_render.so";
constexpr const char render_module_entry[] = "demos_open_rendered_frames";
// `look` is 0 for sharp, 1 for crt. Null with `*error` set where no context can be made: a
// renderer is made and tried before it returns.
using OpenRenderedFramesFn = RenderedFrames* (*)(int abi, int look, int width, int height,
                                                 std::string* error);

}  // namespace vpc

extern "C" vpc::RenderedFrames* demos_open_rendered_frames(int abi, int look, int width, int height,
                                                           std::string* error);
