// Screenshots: --screenshot's frames, and the window's F12, written the same way.
#pragma once

#include <string>
#include <vector>

#include "frame_sink.h"
#include "screenshot_request.h"

namespace vpc {

// Writes each frame that --screenshot asks for.
class ScreenshotRecorder final : public FrameSink {
 public:
  ScreenshotRecorder(const std::vector<ScreenshotRequest>& requests, bool aspect)
      : requests_(requests), aspect_(aspect) {}

  bool wants(uint64_t frame) const override;
  bool take(const FrameView& frame, std::string& error) override;
  bool finish(std::string& error) override;

 private:
  const std::vector<ScreenshotRequest>& requests_;
  bool aspect_;
  std::string error_;  // the failure, once there was one
};

// F12: `frame` as the next free `<program>-NNNN.png` in the current directory, 4:3 or with
// square pixels as `aspect` says. Says on stderr what it wrote or why it could not.
void save_numbered_screenshot(const char* program, const FrameView& frame, bool aspect);

}  // namespace vpc
