// In the window: one encoder at the live settings, on the recorder thread, each packet written
// as it comes.
#pragma once

#include <vector>

#include "container.h"
#include "encoder.h"
#include "recorder_sink.h"

namespace vpc {

class LiveRecorder final : public RecorderSink {
 public:
  explicit LiveRecorder(const VideoFormat& format) : encoder_(format, true, 0), file_(format) {}
  ~LiveRecorder() override { free_packets(packets_); }
  bool open(int fd, const char* path, std::string& why);

 private:
  bool record(const FrameView& frame, std::string& why) override;
  bool complete(std::string& why) override;

  Encoder encoder_;
  Container file_;
  std::vector<AVPacket*> packets_;
  uint64_t first_frame_ = 0;  // 0: no frame yet
};

}  // namespace vpc
