// Whatever sees the frames of a run: the window, the recorder thread, and behind that thread
// the screenshots, the GIF and the videos. Each sees every frame it wants, in order.
#pragma once

#include <stdint.h>

#include <string>

#include "frame_view.h"

namespace vpc {

// The session calls its sinks on the program's thread as each retrace begins, so they must be
// quick there: the frame's time is the program's. The recorder thread calls the recorders
// behind it on a thread of its own.
//
// A failure is final: once `take` or `finish` has returned false, every later call returns
// false with the same error, and whatever was half written is removed. An error may hold
// several failures, a line each (the recorder thread's, say); a later call may add lines.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // Whether `take` needs this frame. A frame no sink wants is never put together, so a run
  // with nothing to show costs nothing per frame.
  virtual bool wants(uint64_t /*frame*/) const { return true; }
  // Returns false with `error` set if the frame could not be taken; the run then fails.
  virtual bool take(const FrameView& frame, std::string& error) = 0;
  // The run is over: complete the output. Returns false with `error` set if that failed.
  virtual bool finish(std::string& error) = 0;

  // For the progress of the run, from any thread: of the frames up to `taken` (the last this
  // sink was given), the last whose output is done with (encoded and written, where that
  // takes longer than the call).
  virtual uint64_t frames_done(uint64_t taken) const { return taken; }
  // The run was stopped from outside: finish as soon as the output can be complete, at the
  // cost of a larger file. From any thread, before or during `finish`.
  virtual void hurry() {}
};

}  // namespace vpc
