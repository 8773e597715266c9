// The progress of a headless run, on one line of a terminal: frames done, frames a second, the
// bytes the recordings have written, and where the run's length is known, how far along it is
// and the time left. Redrawn in place at most ten times a second and cleared at the end; shown
// only on a terminal, and only for a run that records or runs longer than a second.
#pragma once

#include <stdint.h>
#include <stdio.h>

namespace vpc {

class ProgressLine {
 public:
  // `total` frames, or 0 where the run's end is not known; `recording`: the line shows from
  // the start rather than after a second.
  ProgressLine(FILE* terminal, uint64_t total, bool recording, uint64_t start_ns);
  // Whether the line would show on `stream`: a terminal.
  static bool shows_on(FILE* stream);

  // Frame `frame` has begun. Cheap: the clock is read every few hundred frames.
  void frame_begun(uint64_t frame) {
    if (terminal_ != nullptr && (frame & 255) == 0) redraw(frame);
  }
  // Removes the line, leaving the terminal as it was.
  void clear();

  // The text of the line; without `with_bytes` the size is left out.
  static void format(char* out, size_t size, uint64_t frame, double seconds, uint64_t total,
                     uint64_t bytes, bool with_bytes);

 private:
  void redraw(uint64_t frame);

  FILE* terminal_;
  uint64_t total_;
  bool recording_;
  uint64_t start_ns_;
  uint64_t next_ns_;
  bool shown_ = false;
};

}  // namespace vpc
