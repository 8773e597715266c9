// Whatever sees the frames of a run: the window, and the recorder thread behind which the
// screenshots, the GIF and the videos are written.
#pragma once

#include <string>

#include "frame_view.h"

namespace vpc {

// Called on the program's thread as each retrace begins, so it must be quick: the frame's
// time is the program's.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // Whether `take` needs this frame. A frame no sink wants is never put together, so a run
  // with nothing to show costs nothing per frame.
  virtual bool wants(uint64_t /*frame*/) const { return true; }
  // Returns false with `error` set if the frame could not be taken; the run then fails.
  virtual bool take(const FrameView& frame, std::string& error) = 0;
  // The run is over. Returns false with `error` set if completing the output failed.
  virtual bool finish(std::string& error) = 0;
};

}  // namespace vpc
