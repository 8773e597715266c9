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
    if (rendered_ == nullptr) {
      if (!write_frame_png(r.path, frame, aspect_, why)) error_ = "--screenshot: " + why;
      continue;
    }
    if (rgb_.empty()) {
      renderer_ = rendered_->make(why);
      if (!renderer_) {
        error_ = "--screenshot: " + why;
        break;
      }
      rgb_.resize(static_cast<size_t>(rendered_->width()) * rendered_->height() * 3);
    }
    // One drawing for every request of the frame.
    if (drawn_frame_ != frame.frame) {
      if (!renderer_->render(frame, rgb_.data(), why)) {
        error_ = "--screenshot: " + why;
        break;
      }
      drawn_frame_ = frame.frame;
    }
    if (!write_rgb_png_file(r.path, rgb_.data(), rendered_->width(), rendered_->height(), why))
      error_ = "--screenshot: " + why;
  }
  return finish(error);
}

bool ScreenshotRecorder::finish(std::string& error) {
  if (error_.empty()) return true;
  error = error_;
  return false;
}

namespace {

template <typename Write>
void save_numbered(const char* program, Write write) {
  char name[256];
  const auto number = [&](int n) { snprintf(name, sizeof name, "%s-%04d.png", program, n); };
  number(1);
  // The current directory by its name: a key press names no file, so the message must.
  char folder[4096];
  if (getcwd(folder, sizeof folder) == nullptr) snprintf(folder, sizeof folder, "%s", ".");
  OutputFile out;
  std::string error;
  if (!out.create(name, error) || !write(out, error)) {
    fprintf(stderr, "%s: screenshot: cannot save '%s' in '%s': %s\n", program, name, folder,
            error.c_str());
    return;
  }
  // The number is chosen as the file is put in place: another window saving into the same
  // folder at the same moment gets the next one, and no screenshot replaces another.
  for (int n = 1; n <= 9999; ++n) {
    number(n);
    if (access(name, F_OK) == 0) continue;
    bool taken = false;
    if (out.commit_new(name, taken, error)) {
      fprintf(stderr, "%s: saved %s\n", program, name);
      return;
    }
    if (taken) continue;
    fprintf(stderr, "%s: screenshot: cannot save '%s' in '%s': %s\n", program, name, folder,
            error.c_str());
    return;
  }
  fprintf(stderr, "%s: screenshot: %s-0001.png to -9999.png all exist\n", program, program);
}

}  // namespace

void save_numbered_screenshot(const char* program, const FrameView& frame, bool aspect) {
  save_numbered(program, [&](OutputFile& out, std::string& error) {
    return write_png(out, frame, aspect, error);
  });
}

void save_numbered_rendered_screenshot(const char* program, const uint8_t* rgb, int w, int h) {
  save_numbered(program, [&](OutputFile& out, std::string& error) {
    return write_rgb_png(out, rgb, w, h, error);
  });
}

}  // namespace vpc
