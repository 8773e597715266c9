#include "live_recorder.h"

#include "ffmpeg_errors.h"

namespace vpc {

bool LiveRecorder::open(int fd, const char* path, std::string& why) {
  ErrorScope scope;
  return file_.open(fd, path, why) && encoder_.open(file_.global_header(), why) &&
         file_.start(encoder_.context(), why);
}

bool LiveRecorder::record(const FrameView& frame, std::string& why) {
  ErrorScope scope;
  if (first_frame_ == 0) first_frame_ = frame.frame;
  uint32_t colours[dac_entries];
  const uint32_t* shown = frame.colours;
  if (shown == nullptr) {
    for (int i = 0; i < dac_entries; ++i) colours[i] = host_colour(frame.dac + i * 3);
    shown = colours;
  }
  const auto pts = static_cast<int64_t>(frame.frame - first_frame_);
  if (rendered_ == nullptr)
    return encoder_.encode(frame.pixels, shown, pts, packets_, why) && file_.write(packets_, why);
  if (!renderer_) {
    renderer_ = rendered_->make(why);
    if (!renderer_) return false;
    rgb_.resize(Encoder::rgb_buffer_bytes(rendered_->width(), rendered_->height()));
  }
  const FrameView view{frame.frame, frame.pixels, frame.dac, shown};
  return renderer_->render(view, rgb_.data(), why) &&
         encoder_.encode_rgb(rgb_.data(), pts, packets_, why) && file_.write(packets_, why);
}

bool LiveRecorder::complete(std::string& why) {
  if (first_frame_ == 0 && !record(black_frame(1), why)) return false;
  ErrorScope scope;
  return encoder_.flush(packets_, why) && file_.write(packets_, why) && file_.finish(why);
}

}  // namespace vpc
