// Recording a run as an animated GIF that plays at the program's own speed in a browser.
//
// Browsers stretch any delay under 2 centiseconds, so the 70.086 Hz frames cannot each be
// shown: the GIF holds every second retrace's picture (frames 1, 3, 5, ...), 35.043 a second.
// Each picture's delay is the time to the next one on the machine's retrace clock, where both
// times are rounded to whole centiseconds from the first frame rather than each delay on its
// own: the delays are 3 or 2 cs (2.854 on average) and their sum never strays more than half a
// centisecond from the true running time, however long the run.
//
// Colours are the DAC's, exactly. Each picture after the first covers only the rectangle whose
// colours changed; pictures that change nothing lengthen the one before. Within the rectangle
// a picture is coded whichever way comes out smallest from giflib's own compressor: unchanged
// pixels left transparent or drawn again, in the global colour table (the first picture's
// colours, topped up from its DAC) or in a table of the picture's own holding just the colours
// it needs, so that its codes are as short as they can be. The animation loops for ever.
//
// By default the GIF is 640 x 480, so that a browser shows the 4:3 picture the programs were
// made for (it ignores the GIF's aspect byte): each pixel is 2 wide and its rows are repeated
// 2 or 3 times in turn (2, 2, 3, 2, 3: 12 rows for every 5). That is near the exact 5 x 6 blocks
// of a screenshot in shape, at a third of their size and many times their speed; the way of
// coding each picture is chosen on the 320 x 200 pixels, where a trial costs a fifth. With
// square pixels the GIF holds the 320 x 200 pixels themselves.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "output_file.h"
#include "recorder_sink.h"
#include "vga.h"

struct GifFileType;

namespace vpc {

class GifRecorder final : public RecorderSink {
 public:
  // Nothing is written before the first frame. The file appears only when `finish` succeeds:
  // it is written beside its final name and renamed.
  GifRecorder(std::string path, bool aspect);
  ~GifRecorder() override;  // an unfinished recording is removed
  GifRecorder(const GifRecorder&) = delete;
  GifRecorder& operator=(const GifRecorder&) = delete;

  // Where a frame begins `frames` frames after another, in whole centiseconds, rounded.
  static uint64_t frame_start_cs(uint64_t frames);
  // With the 4:3 shape, the first of the GIF's rows that screen row `y` (0 to 200) covers.
  static int gif_row(int y) { return y * 12 / 5; }

 private:
  bool record(const FrameView& frame, std::string& error) override;
  bool complete(std::string& error) override;

  // The picture waiting for its delay, which is known only once the next one differs or the
  // run ends.
  struct Pending {
    bool present = false;
    uint64_t start_frame = 0;
    int left = 0, top = 0, width = 0, height = 0;
    int transparent = -1;          // index that leaves the pixel as it was, or -1
    std::vector<uint8_t> colours;  // its own table, 8-bit R, G, B; empty: the global table
    std::vector<uint8_t> pixels;
  };

  bool open(const uint8_t* pixels, const uint32_t* colour, std::string& error);
  void choose_coding(const uint8_t* pixels, const uint32_t* colour);
  size_t trial_bytes(const std::vector<uint8_t>& table, const std::vector<uint8_t>& pixels);
  bool stage(const uint8_t* pixels, const uint8_t* dac, uint64_t frame, std::string& error);
  bool write_pending(uint64_t end_frame, std::string& error);
  bool fail(const std::string& what, std::string& error);
  void discard();
  static int write_bytes(GifFileType* gif, const uint8_t* bytes, int count);
  static int count_bytes(GifFileType* gif, const uint8_t* bytes, int count);

  std::string path_;
  bool aspect_ = true;
  std::vector<uint8_t> enlarged_;  // the pending picture at the GIF's size
  OutputFile file_;
  GifFileType* gif_ = nullptr;
  int write_errno_ = 0;

  uint64_t first_frame_ = 0;  // 0: no frame yet
  uint64_t last_frame_ = 0;
  // What a viewer shows after the pictures so far: per pixel, the 6-bit R, G, B packed.
  std::vector<uint32_t> canvas_;
  bool canvas_known_ = false;
  Pending pending_;

  // Colours are packed 6-bit R, G, B throughout, as in canvas_.
  std::vector<uint32_t> global_;       // the global table
  std::vector<int16_t> global_index_;  // by colour: its index in the global table, or -1
  std::vector<int> global_spare_;      // global indices no colour maps to
  // Scratch for choosing a coding: by colour, bit 0 set if a changed pixel needs it, bit 1 if
  // an unchanged one has it; and a candidate table's index.
  std::vector<uint8_t> needed_;
  std::vector<int16_t> local_index_;
  std::vector<uint8_t> candidate_;
  // Codes candidate pictures to count their bytes, on a stream that goes nowhere.
  GifFileType* trial_ = nullptr;
  size_t trial_count_ = 0;
};

}  // namespace vpc
