// The rule every recorder keeps at the FrameSink boundary, written once: the first failure is
// final, and every later call fails with the same words; a finished recording takes no more.
#pragma once

#include <string>

#include "frame_sink.h"

namespace vpc {

class RecorderSink : public FrameSink {
 public:
  bool take(const FrameView& frame, std::string& error) final {
    if (failed(error)) return false;
    if (finished_) return true;
    std::string why;
    return record(frame, why) || fail(why, error);
  }
  bool finish(std::string& error) final {
    if (failed(error)) return false;
    if (finished_) return true;
    std::string why;
    if (!complete(why)) return fail(why, error);
    finished_ = true;
    return true;
  }

 protected:
  // The recorder's own work; on failure false with `why` set.
  virtual bool record(const FrameView& frame, std::string& why) = 0;
  virtual bool complete(std::string& why) = 0;

 private:
  bool failed(std::string& error) const {
    if (failure_.empty()) return false;
    error = failure_;
    return true;
  }
  bool fail(const std::string& why, std::string& error) {
    failure_ = why.empty() ? "failed" : why;
    error = failure_;
    return false;
  }

  std::string failure_;
  bool finished_ = false;
};

}  // namespace vpc
