// Screenshots: --screenshot's frames, and the window's F12, written the same way.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "frame_sink.h"
#include "rendered_frames.h"
#include "screenshot_request.h"

namespace vpc {

// Writes each frame that --screenshot asks for: the exact frame, or with `rendered` the picture
// as the look draws it, drawn on the thread that calls take().
class ScreenshotRecorder final : public FrameSink {
 public:
  ScreenshotRecorder(const std::vector<ScreenshotRequest>& requests, bool aspect,
                     const RenderedFrames* rendered = nullptr)
      : requests_(requests), aspect_(aspect), rendered_(rendered) {}

  bool wants(uint64_t frame) const override;
  bool take(const FrameView& frame, std::string& error) override;
  bool finish(std::string& error) override;

 private:
  const std::vector<ScreenshotRequest>& requests_;
  bool aspect_;
  const RenderedFrames* rendered_;
  std::unique_ptr<FrameRenderer> renderer_;
  std::vector<uint8_t> rgb_;
  uint64_t drawn_frame_ = 0;  // the frame rgb_ holds; frames count from 1
  std::string error_;         // the failure, once there was one
};

// F12: `frame` as the next free `<program>-NNNN.png` in the current directory, 4:3 or with
// square pixels as `aspect` says. Says on stderr what it wrote or why it could not.
void save_numbered_screenshot(const char* program, const FrameView& frame, bool aspect);
// F12 with --rendered: the window's picture as drawn, w x h RGB bytes, rows from the top.
void save_numbered_rendered_screenshot(const char* program, const uint8_t* rgb, int w, int h);

}  // namespace vpc
