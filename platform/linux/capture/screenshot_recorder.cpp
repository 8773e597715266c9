#include "screenshot_recorder.h"

#include <stdio.h>
#include <unistd.h>

#include "png_capture.h"

namespace vpc {

bool ScreenshotRecorder::wants(uint64_t frame) const {
  for (const ScreenshotRequest& r : requests_)
    if (r.frame == frame) return true;
  return false;
}

bool ScreenshotRecorder::take(const FrameView& frame, std::string& error) {
  for (const ScreenshotRequest& r : requests_) {
    if (!error_.empty()) break;
    if (r.frame != frame.frame) continue;
    std::string why;
    if (!write_frame_png(r.path, frame, why)) error_ = "--screenshot: " + why;
  }
  return finish(error);
}

bool ScreenshotRecorder::finish(std::string& error) {
  if (error_.empty()) return true;
  error = error_;
  return false;
}

void save_numbered_screenshot(const char* program, const FrameView& frame) {
  char name[256];
  for (int n = 1; n <= 9999; ++n) {
    snprintf(name, sizeof name, "%s-%04d.png", program, n);
    if (access(name, F_OK) == 0) continue;
    std::string error;
    if (write_frame_png(name, frame, error)) {
      fprintf(stderr, "%s: saved %s\n", program, name);
    } else {
      fprintf(stderr, "%s: screenshot: %s\n", program, error.c_str());
    }
    return;
  }
  fprintf(stderr, "%s: screenshot: %s-0001.png to -9999.png all exist\n", program, program);
}

}  // namespace vpc
