// Recording a run as an animated GIF that plays at the program's own speed in a browser.
//
// Browsers stretch any delay under 2 centiseconds, so the 70.086 Hz frames cannot each be
// shown: the GIF holds every second retrace's picture (frames 1, 3, 5, ...), 35.043 a second.
// Each picture's delay is the time to the next one on the machine's retrace clock, where both
// times are rounded to whole centiseconds from the first frame rather than each delay on its
// own: the delays are 3 or 2 cs (2.854 on average) and their sum never strays more than half a
// centisecond from the true running time, however long the run.
//
// Colours are the DAC's, exactly: the first picture's palette is the global colour table and a
// picture whose palette differs from it carries its own. Each picture after the first covers
// only the rectangle whose colours changed, with unchanged pixels transparent; pictures that
// change nothing lengthen the one before. The animation loops for ever.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "output_file.h"
#include "recorder.h"
#include "vga.h"

struct GifFileType;

namespace vpc {

class GifRecorder final : public Recorder {
 public:
  // Nothing is written before the first frame. The file appears only when `finish` succeeds:
  // it is written beside its final name and renamed.
  explicit GifRecorder(std::string path);
  ~GifRecorder() override;  // an unfinished recording is removed
  GifRecorder(const GifRecorder&) = delete;
  GifRecorder& operator=(const GifRecorder&) = delete;

  bool take(const FrameView& frame, std::string& error) override;
  bool finish(std::string& error) override;

  // Where a frame begins `frames` frames after another, in whole centiseconds, rounded.
  static uint64_t frame_start_cs(uint64_t frames);

 private:
  // The picture waiting for its delay, which is known only once the next one differs or the
  // run ends.
  struct Pending {
    bool present = false;
    uint64_t start_frame = 0;
    int left = 0, top = 0, width = 0, height = 0;
    int transparent = -1;  // index that leaves the pixel as it was, or -1
    bool own_colours = false;
    uint8_t colours[dac_bytes] = {};
    std::vector<uint8_t> pixels;
  };

  bool open(const uint8_t* dac, std::string& error);
  bool stage(const uint8_t* pixels, const uint8_t* dac, uint64_t frame, std::string& error);
  bool write_pending(uint64_t end_frame, std::string& error);
  bool fail(const std::string& what, std::string& error);
  void discard();
  static int write_bytes(GifFileType* gif, const uint8_t* bytes, int count);

  std::string path_;
  OutputFile file_;
  GifFileType* gif_ = nullptr;
  int write_errno_ = 0;
  bool failed_ = false;
  bool finished_ = false;

  uint64_t first_frame_ = 0;  // 0: no frame yet
  uint64_t last_frame_ = 0;
  uint8_t global_colours_[dac_bytes] = {};
  // What a viewer shows after the pictures so far: per pixel, the 6-bit R, G, B packed.
  std::vector<uint32_t> canvas_;
  bool canvas_known_ = false;
  Pending pending_;
};

}  // namespace vpc
