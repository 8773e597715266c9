// In the window: one encoder at the live settings, on the recorder thread, each packet written
// as it comes.
#pragma once

#include <memory>
#include <vector>

#include "container.h"
#include "encoder.h"
#include "recorder_sink.h"
#include "rendered_frames.h"

namespace vpc {

class LiveRecorder final : public RecorderSink {
 public:
  // With `rendered`, of the picture as the look draws it, drawn on the recorder thread.
  LiveRecorder(const VideoFormat& format, const RenderedFrames* rendered)
      : encoder_(format, true, 0, rendered ? rendered->width() : 0,
                 rendered ? rendered->height() : 0),
        file_(format, rendered != nullptr),
        rendered_(rendered) {}
  ~LiveRecorder() override { free_packets(packets_); }
  bool open(int fd, const char* path, std::string& why);

 private:
  bool record(const FrameView& frame, std::string& why) override;
  bool complete(std::string& why) override;

  Encoder encoder_;
  Container file_;
  const RenderedFrames* rendered_;
  std::unique_ptr<FrameRenderer> renderer_;  // made on the thread that takes the frames
  std::vector<uint8_t> rgb_;
  std::vector<AVPacket*> packets_;
  uint64_t first_frame_ = 0;  // 0: no frame yet
};

}  // namespace vpc
