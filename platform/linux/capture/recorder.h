// A recording of a run: sees every frame, in order, on the recorder thread.
#pragma once

#include <string>

#include "frame_view.h"

namespace vpc {

class Recorder {
 public:
  virtual ~Recorder() = default;
  // Returns false with `error` set if the frame could not be taken; the run then fails.
  virtual bool take(const FrameView& frame, std::string& error) = 0;
  // The run is over: complete the file. Returns false with `error` set if that failed.
  virtual bool finish(std::string& error) = 0;
};

}  // namespace vpc
