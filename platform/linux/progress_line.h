// The progress of a headless run, on one line of a terminal: the frames done, frames a second,
// the bytes the recordings have written, and where the run's length is known, how far along it
// is and the time left. A recording's frames are done once encoded, not when the program has
// shown them: the encoders are what the run waits for at its end, so their rate gives the time
// left. Redrawn in place at most ten times a second and cleared at the end; shown only on a
// terminal, and only for a run that records or runs longer than a second.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <string>

namespace vpc {

class ProgressLine {
 public:
  // Of the frames up to the one given, the last done (FrameSink::frames_done).
  using DoneFn = std::function<uint64_t(uint64_t frame)>;

  // `total` frames, or 0 where the run's end is not known; `recording`: the line shows from
  // the start rather than after a second. `now_ns` is the clock (the monotonic one if null),
  // `bytes` what the recordings have written so far (unfinished_bytes if null).
  ProgressLine(FILE* terminal, uint64_t total, bool recording, uint64_t start_ns,
               uint64_t (*now_ns)() = nullptr, uint64_t (*bytes)() = nullptr);
  // Whether the line would show on `stream`: a terminal.
  static bool shows_on(FILE* stream);

  void done_by(DoneFn done) { done_ = std::move(done); }

  // Frame `frame` has begun. Cheap: the clock is read every few hundred frames.
  void frame_begun(uint64_t frame) {
    if (terminal_ != nullptr && (frame & 255) == 0) redraw(frame);
  }
  // The run is over and `files` are being finished: the line says so, and is redrawn by
  // calls to `finishing` while it lasts (up to ten a second are drawn).
  void finishing(uint64_t last_frame, const std::string& files);
  // Removes the line, leaving the terminal as it was.
  void clear();

  // The text of the line; without `with_bytes` the size is left out, with `finishing` it
  // begins "finishing FILES …".
  static void format(char* out, size_t size, uint64_t frame, double seconds, uint64_t total,
                     uint64_t bytes, bool with_bytes, const std::string& finishing = {});

 private:
  void redraw(uint64_t frame, const std::string& finishing = {});

  FILE* terminal_;
  uint64_t total_;
  bool recording_;
  uint64_t start_ns_;
  uint64_t next_ns_;
  uint64_t (*now_ns_)();
  uint64_t (*bytes_)();
  DoneFn done_;
  bool shown_ = false;
};

}  // namespace vpc
